// The application object: the event list of the GUI thread with its message loop.
#pragma once

#include "ZoDir/Application2/ovEventList.h"

class TApplication : public TPostEventList {
  LVX_CLASS(TApplication)
public:
  TApplication();
  ~TApplication() override;
  virtual void Finalize() = 0;
  virtual bool Terminated() = 0;
  virtual WideString GetTitle() = 0;
  virtual void SetTitle(const WideString& title) = 0;
  virtual void Initialize() = 0;
  // Runs the message loop until terminated, fires the closing event (id 0), then Finalize.
  virtual void Run() = 0;
  // Ends Run; any thread.
  virtual void Terminate() = 0;
  virtual void AddBusyObject(TCommonObject* object) = 0;
  virtual void RemoveBusyObject(TCommonObject* object) = 0;
};

// The single application object; set by its constructor, cleared when it is freed.
extern TApplication* Application;
