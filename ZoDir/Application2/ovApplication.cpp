/*
 * Tracks the one live application in a global and gives its event list 4096 buckets.
 */
#include "ZoDir/Application2/ovApplication.h"

TApplication* Application = nullptr;

TApplication::TApplication() : TPostEventList(4096) {
  LVX_ASSERT(Application == nullptr, "Application already exists");
  Application = this;
}

TApplication::~TApplication() {
  if (Application == this) Application = nullptr;
}
