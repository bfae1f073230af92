// The lists of the composite mixer's items: a plain list that neither owns nor frees them.
#pragma once

#include "ZoDir/ovLists.h"

class TChannelList : public TList {
  LVX_CLASS(TChannelList)
};
