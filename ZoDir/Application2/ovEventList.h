// Event lists: integer event ids mapped to chains of handlers. Any thread may take ids,
// subscribe, unsubscribe and fire; handlers run on the firing thread with no lock held.
#pragma once

#include "ZoDir/Win32/oxTypes.h"

#include <atomic>
#include <mutex>
#include <vector>

using TEventHandlerCode = void (*)(void* object, TCommonObject* sender, int32_t id, TCommonObject* data);
struct TEventHandler {
  TEventHandlerCode Code = nullptr;
  void* Object = nullptr;
  friend bool operator==(const TEventHandler&, const TEventHandler&) = default;
};
template <class T, void (T::*M)(TCommonObject*, int32_t, TCommonObject*)>
TEventHandler EventHandlerOf(T* object) {
  return TEventHandler{
      [](void* o, TCommonObject* s, int32_t id, TCommonObject* d) { (static_cast<T*>(o)->*M)(s, id, d); }, object};
}

class TEventListItem : public TCommonRefObject {
  LVX_CLASS(TEventListItem)
public:
  TEventListItem* Next = nullptr;
  int32_t EventId = 0;
  TEventHandler Handler;
  std::atomic<bool> Removed{false};
};

class TCustomEventList : public TCommonObject {
  LVX_CLASS(TCustomEventList)
public:
  virtual int32_t NewEventId() = 0;
  virtual void Subscribe(int32_t id, const TEventHandler& handler) = 0;
  virtual void Unsubscribe(int32_t id, const TEventHandler& handler) = 0;
  virtual void Fire(TCommonObject* sender, int32_t id, TCommonObject* data) = 0;
};

class TEventList : public TCustomEventList {
  LVX_CLASS(TEventList)
public:
  // The bucket count is clamped to 1..4096.
  explicit TEventList(int32_t bucketCount = 16);
  static TEventList* Create() { return new TEventList(16); }
  static TEventList* CreateLarge() { return new TEventList(4096); }

  int32_t NewEventId() override;
  void Subscribe(int32_t id, const TEventHandler& handler) override;
  // Removes the most recent matching subscription; nothing when there is none.
  void Unsubscribe(int32_t id, const TEventHandler& handler) override;
  // Calls the id's handlers, oldest subscription first. A handler unsubscribed during the
  // fire is skipped; one subscribed during it is not called. An exception from a handler
  // reaches the caller and the remaining handlers are not called.
  void Fire(TCommonObject* sender, int32_t id, TCommonObject* data) override;
  virtual void FireChain(TCommonObject* sender, int32_t id, TCommonObject* data, TEventListItem* head);
  virtual TEventListItem* GetBucket(int32_t index);
  virtual void SetBucket(int32_t index, TEventListItem* head);
  virtual void Clear();

  void SubscribeMany(const std::vector<int32_t>& ids, const TEventHandler& handler);
  void UnsubscribeMany(const std::vector<int32_t>& ids, const TEventHandler& handler);
  int32_t SubscribeNew(const TEventHandler& handler);

  int32_t BucketCount() const { return FBucketCount; }
  int32_t BucketIndex(int32_t id) const { return int32_t(uint32_t(id) % uint32_t(FBucketCount)); }
  // Length of the bucket array (grows to the highest index used plus one).
  int32_t BucketArrayLength();
  void Dispose() override;

protected:
  std::recursive_mutex FLock;
  std::vector<TEventListItem*> FBuckets;
  int32_t FBucketCount;
  std::atomic<int32_t> FCounter{0};
};

class TPostEventList : public TEventList {
  LVX_CLASS(TPostEventList)
public:
  using TEventList::TEventList;
  // Queues the event for the owner's thread; the list owns the data object from now on.
  virtual void Post(int32_t id, TCommonObject* data) = 0;
  // Delivers the event on the owner's thread and returns when it was handled; the data
  // object stays the caller's.
  virtual void Send(int32_t id, TCommonObject* data) = 0;
};

// Frees a data object of an event: a counted one loses one reference.
void FreeEventData(TCommonObject* data);
