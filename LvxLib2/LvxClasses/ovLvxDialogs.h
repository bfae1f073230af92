// A custom dialog: a slide shown over the show, without background and at an opacity of its own
// (the overlay fades it). The slide producer makes it from the dialog's section.
//   TOwned<TLvxDialog> d = TLvxDialog::Make(host);
//   d->ReadSlide(main, section, -1, 0, 0);   // index -1: the moments are all 0
//   d->Opacity = 100;
//   d->SetTimeAndUpdate(true, 0);
//   drawer->DrawItem(d.get());               // the objects only
#pragma once

#include "LvxLib2/LvxClasses/ovLvxObjects4.h"

class TLvxDialog : public TLvxSlide {
  LVX_CLASS(TLvxDialog)
public:
  // The host must be given; the index is -1.
  static TOwned<TLvxDialog> Make(TLvxSlideHost* host);

  // Every object of the dialog, then its own state; no background.
  void Draw(TDeviceDrawer* drawer) override;
  float GetBaseOpacity() override { return Opacity; }

  WideString DialogName;
  float Opacity = 0;  // percent
  bool Pause = false;

protected:
  friend class TLvxObject;
  TLvxDialog() = default;
};
