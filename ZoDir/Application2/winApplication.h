// The Windows application: the hidden window, the message loop, the cross-thread queue, the
// busy list and the shut-down road.
#pragma once

#include "ZoDir/Application2/ovApplication.h"
#include "ZoDir/Application2/winAppEventList.h"

#include <atomic>

class TWinApplication : public TApplication {
  LVX_CLASS(TWinApplication)
public:
  TWinApplication();
  ~TWinApplication() override;

  void Post(int32_t id, TCommonObject* data) override;
  void Send(int32_t id, TCommonObject* data) override;
  // Drains the queue while busy objects remain, for less than 30,000 ms; when that runs out
  // the process ends at once with the program's exit code.
  void Finalize() override;
  void Initialize() override;
  void AddBusyObject(TCommonObject* object) override;
  void RemoveBusyObject(TCommonObject* object) override;
  bool Busy();

  virtual void CreateHandle() = 0;
  virtual HWND Handle() = 0;
  virtual void ProcessMessages() = 0;

  void AddMessageHooks(const std::vector<UINT>& messages, const TMsgHandler& handler);
  void RemoveMessageHooks(const std::vector<UINT>& messages, const TMsgHandler& handler);
  // Call inside a catch block: cancels a mouse capture, shows the exception (a silent abort
  // is not shown) and lets the loop go on.
  void HandleException();

  TWinAppEventList* Queue() { return FQueue; }
  bool Finalized() const { return FFinalized; }

protected:
  void BeforeDestruction() override;
  void Dispose() override;

  TWinAppEventList* FQueue = nullptr;
  std::recursive_mutex FBusyLock;
  TAppSignal FWake;
  std::vector<TCommonObject*>* FBusy = nullptr;
  bool FFinalized = false;
};

class TOvApplication : public TWinApplication {
  LVX_CLASS(TOvApplication)
public:
  TOvApplication();
  ~TOvApplication() override;

  void Finalize() override;
  bool Terminated() override { return FTerminated; }
  WideString GetTitle() override { return FTitle; }
  void SetTitle(const WideString& title) override;
  void Run() override;
  void Terminate() override;
  void CreateHandle() override;
  HWND Handle() override { return FHandle; }
  void ProcessMessages() override;

private:
  HWND FHandle = nullptr;
  WideString FTitle;
  std::atomic<bool> FTerminated{false};
};

extern TWinApplication* WinApplication;
extern TOvApplication* OvApplication;

// Makes the application; a second one is an assertion failure.
TOvApplication* CreateApplication();

// The program's exit code, used when shut-down has to end the process at once.
extern std::atomic<int32_t> ProgramExitCode;
// Bound of the shut-down wait for busy objects.
inline constexpr int32_t FinalizeTimeoutMs = 30000;
