/*
 * Maps integer ids to handler chains kept in hash buckets, and calls the handlers of an id on the
 * thread that fires it. Subscribing puts an item at the head of its bucket's chain; firing
 * collects the matching items under FLock, then runs them with the lock free. Distinct ids can
 * share a bucket, for example 3 and 19 with 16 buckets, so a lookup compares EventId as well.
 * FLock is recursive because locked methods call GetBucket and SetBucket, which lock again.
 */
#include "ZoDir/Application2/ovEventList.h"

#include <algorithm>

void FreeEventData(TCommonObject* data) {
  if (!data) return;
  if (auto* counted = dynamic_cast<TCommonRefObject*>(data)) TCommonRefObject::Release(counted);
  else FreeObject(data);
}

TEventList::TEventList(int32_t bucketCount) : FBucketCount(std::clamp<int32_t>(bucketCount, 1, 4096)) {}

// The first id is 1, which leaves 0 out of the numbers handed out until the counter wraps.
int32_t TEventList::NewEventId() { return ++FCounter; }

int32_t TEventList::BucketArrayLength() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  return int32_t(FBuckets.size());
}

TEventListItem* TEventList::GetBucket(int32_t index) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  return index >= 0 && size_t(index) < FBuckets.size() ? FBuckets[size_t(index)] : nullptr;
}

void TEventList::SetBucket(int32_t index, TEventListItem* head) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  if (index < 0) return;
  if (size_t(index) >= FBuckets.size()) {
    if (!head) return;
    FBuckets.resize(size_t(index) + 1, nullptr);
  }
  FBuckets[size_t(index)] = head;
  // Only one trailing empty entry is dropped: with heads at 2 and 5, clearing 5 leaves a length of
  // 5, not 3.
  if (!head && size_t(index) + 1 == FBuckets.size()) FBuckets.pop_back();
}

void TEventList::Subscribe(int32_t id, const TEventHandler& handler) {
  auto* item = new TEventListItem;
  item->EventId = id;
  item->Handler = handler;
  std::lock_guard<std::recursive_mutex> g(FLock);
  const int32_t b = BucketIndex(id);
  item->Next = GetBucket(b);
  SetBucket(b, item);
}

void TEventList::Unsubscribe(int32_t id, const TEventHandler& handler) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  const int32_t b = BucketIndex(id);
  TEventListItem* head = GetBucket(b);
  // Walking by the address of the link lets the first item be cut out like a later one; head is
  // then written back.
  for (TEventListItem** p = &head; *p; p = &(*p)->Next) {
    TEventListItem* item = *p;
    if (item->EventId != id || !(item->Handler == handler)) continue;
    *p = item->Next;
    SetBucket(b, head);
    // A fire that already holds a reference to this item sees the flag and skips it, so it has to
    // be set before the list's reference goes.
    item->Removed = true;
    TCommonRefObject::Release(item);
    return;
  }
}

void TEventList::Fire(TCommonObject* sender, int32_t id, TCommonObject* data) {
  TEventListItem* head;
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    head = GetBucket(BucketIndex(id));
    if (!head) return;
  }
  FireChain(sender, id, data, head);
}

void TEventList::FireChain(TCommonObject* sender, int32_t id, TCommonObject* data, TEventListItem*) {
  std::vector<TRef<TEventListItem>> matched;
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    // the chain read again under the lock: the head given may have changed meanwhile
    for (TEventListItem* i = GetBucket(BucketIndex(id)); i; i = i->Next)
      if (i->EventId == id) matched.push_back(TRef<TEventListItem>::Share(i));
  }
  // Oldest subscription first. The references are released whatever the handlers do.
  for (auto it = matched.rbegin(); it != matched.rend(); ++it) {
    TEventListItem* item = it->Get();
    if (!item->Removed) item->Handler.Code(item->Handler.Object, sender, id, data);
    it->Reset();
  }
}

void TEventList::Clear() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  for (TEventListItem* head : FBuckets) {
    while (head) {
      TEventListItem* next = head->Next;
      head->Removed = true;
      TCommonRefObject::Release(head);
      head = next;
    }
  }
  FBuckets.clear();
}

void TEventList::SubscribeMany(const std::vector<int32_t>& ids, const TEventHandler& handler) {
  const std::vector<int32_t> copy = ids;
  for (int32_t id : copy) Subscribe(id, handler);
}

// An id listed twice loses two subscriptions, if it has them.
void TEventList::UnsubscribeMany(const std::vector<int32_t>& ids, const TEventHandler& handler) {
  const std::vector<int32_t> copy = ids;
  for (int32_t id : copy) Unsubscribe(id, handler);
}

int32_t TEventList::SubscribeNew(const TEventHandler& handler) {
  const int32_t id = NewEventId();
  Subscribe(id, handler);
  return id;
}

void TEventList::Dispose() {
  Clear();
  TCustomEventList::Dispose();
}
