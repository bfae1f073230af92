#include "LvxLib2/LvxClasses/LvxVideoObject.h"

const WideString TracksSectionName = u"tracks";
