#include "LvxLib2/LvxClasses/ovLvxTimings2.h"
