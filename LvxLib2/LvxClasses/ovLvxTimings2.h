// The play clock shared by the engine and the slide loader: the engine writes the play time
// (and the running time) on its thread, the loader reads it on every pass, without a lock.
//   TRef<TTiming> clock = MakeRef<TTiming>();
//   ITiming* time = clock.Get();        // counted like the object
//   clock->PlayTime = 1500;             // the engine
//   double t = time->GetTime();         // the loader: 1500
#pragma once

#include "ZoDir/Win32/oxTypes.h"

#include <atomic>

// The clock as the slide producer keeps it.
class ITiming {
public:
  virtual HRESULT QueryInterface(const GUID& iid, void** out) = 0;
  virtual int32_t _AddRef() = 0;
  virtual int32_t _Release() = 0;
  // The play time, ms.
  virtual double GetTime() = 0;

protected:
  ~ITiming() = default;
};

class TTiming : public TCommonInterfacedObject, public ITiming {
  LVX_CLASS(TTiming)
public:
  HRESULT QueryInterface(const GUID& iid, void** out) override { return TCommonInterfacedObject::QueryInterface(iid, out); }
  int32_t _AddRef() override { return TCommonInterfacedObject::_AddRef(); }
  int32_t _Release() override { return TCommonInterfacedObject::_Release(); }
  double GetTime() override { return PlayTime.load(); }

  std::atomic<double> PlayTime{0};     // ms
  std::atomic<double> RunningTime{0};  // ms
};
