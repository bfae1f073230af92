/*
 * Makes a dialog as a slide tied to its host, and draws it by passing its children to the drawer
 * in index order before committing the slide's state.
 */
#include "LvxLib2/LvxClasses/ovLvxDialogs.h"

TOwned<TLvxDialog> TLvxDialog::Make(TLvxSlideHost* host) {
  LVX_ASSERT(host != nullptr, "A dialog needs its host");
  TOwned<TLvxDialog> dialog(TLvxObject::MakeWithNewGuid<TLvxDialog>(nullptr));
  dialog->Loop = 0;
  dialog->Index = -1;
  dialog->Host = host;
  dialog->PosMode = pos_Absolute;
  dialog->Survey = MakeOwned<TList>();
  return dialog;
}

void TLvxDialog::Draw(TDeviceDrawer* drawer) {
  for (int32_t i = 0; i < ChildCount(); ++i) drawer->DrawItem(ChildAt(i));
  CommitState(false);
}
