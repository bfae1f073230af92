#include "ZoDir/Music/ChannelList.h"
