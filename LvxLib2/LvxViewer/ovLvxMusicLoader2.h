// The show's decoder libraries and the music loader. A show that names a WMA or OGG decoder
// of its own gets the installed library instead (code carried by a show is never loaded), once
// per process:
//   InitDecoderDlls(accessor, project);   // before the show's music player is made
//   ...
//   FreeDecoderDlls();                     // at shut-down
#pragma once

#include "LvxLib2/LvxViewer/ovLvxEngineTypes.h"
#include "ZoDir/Music/MusicClasses.h"
#include "ZoDir/ovLists.h"
#include "ZoDir/Win32/oxTypes.h"

class TFileAccessor;
class TIniStorage;

// The installed library loaded for a show's entry; empty while none is.
extern WideString WmaDecoderPath;
extern WideString OggDecoderPath;

// Reads [main] opt_wmapath and opt_oggpath of the project; for each entry present, loads the
// installed decoder library of that format ("WMA INITIALIZE FAILED" / "OGG INITIALIZE FAILED"
// to the trace log when it does not load). Nothing is read from the show's files.
void InitDecoderDlls(TFileAccessor* accessor, TIniStorage* project);
// Frees the libraries InitDecoderDlls loaded.
void FreeDecoderDlls();

// ---- the music loader ----------------------------------------------------------------------------
// The sequencer plans each play of a source as a TLvxChannel, posts it to the loader (event 1)
// and gets it back (event 2) with its channel made on the loader's thread; Play queues it,
// the operator's StartAll fades in what is queued, Stop fades out; event 3 hands the
// sequencer's reference back so the channel is freed (and its voices waited for) there.
//   TLvxChannel* h = new TLvxChannel(op);  h->FileName = u"a.mp3";  ...
//   loader->Queue()->Post(mlev_Create, new TChannelContainer(h));
//   // on event 2: h->Loaded = true;  h->Play();  ...  op->StartAll();
//   loader->Queue()->Post(mlev_Release, new TChannelContainer(h));  TCommonRefObject::Release(h);

class TChannelOperator;

// Message ids: to the loader, create and release; to the music player, loaded.
enum : int32_t {
  mlev_Create = 1,
  mlev_Loaded = 2,
  mlev_Release = 3,
};

// The prefix of a name that is a path on disk rather than a file of the show.
inline constexpr char16_t kLoadFromDisk[] = u"LoadFromDisk:";

// One planned play of a source.
class TLvxChannel : public TCommonRefObject {
  LVX_CLASS(TLvxChannel)
public:
  explicit TLvxChannel(TChannelOperator* op) : Operator(op) {}
  // Fades out a channel still sounding, then frees it (waiting for its voices).
  void Dispose() override;
  // When loaded and not playing: playing, and queued on the operator.
  void Play();
  // When playing: a queued handle only leaves the queue; a started one fades out.
  void Stop();

  TChannelOperator* Operator;
  TChannel* Channel = nullptr;  // owned; none until loaded
  int32_t ItemId = 0;           // -1: cancelled before loading
  WideString FileName;          // a name of the show, or kLoadFromDisk + a disk path
  int32_t StartPosition = 0;    // ms into the source
  double TimeLine = 0;          // show time (ms) of the start
  double EndTime = 0;           // show time (ms) of the end
  bool Loaded = false;
  bool Playing = false;
  bool Stopped = false;
};

// The payload of the loader's messages: one reference to a handle.
class TChannelContainer : public TCommonObject {
  LVX_CLASS(TChannelContainer)
public:
  // Takes a reference.
  explicit TChannelContainer(TLvxChannel* channel);
  // Releases the reference still held.
  void Dispose() override;
  TLvxChannel* Channel;
};

// The handles waiting to be started together; it does not own them.
class TChannelOperator : public TList {
  LVX_CLASS(TChannelOperator)
public:
  // Fades in every queued handle that has a channel, then empties the queue.
  void StartAll();
};

class TMusicLoader : public TLvxThread {
  LVX_CLASS(TMusicLoader)
public:
  // The accessor must be given. The thread is made, not started. With a player, the loader
  // becomes its stream opener.
  TMusicLoader(TFileAccessor* accessor, TThreadEventList* playerQueue, TMusicPlayer* player);
  void Dispose() override;

  // A name starting with kLoadFromDisk is opened from disk, any other through the accessor.
  TStream* OpenStream(TCommonObject* owner, const WideString& name);
  void CloseStream(TCommonObject* owner, TStream* stream);
  void MainLoop() override;
  void EventFilter(TThreadEventList* queue, int32_t id, bool& handled, TCommonObject* data) override;
  // Event 2 with a new container for the handle, to the music player's queue.
  void PostBack(TLvxChannel* channel);

private:
  void HandleEvent(int32_t id, TChannelContainer* container);
  TFileAccessor* FAccessor;
  TThreadEventList* FPlayerQueue;
  TMusicPlayer* FPlayer;
  TOwned<TSafeCriticalSection> FLock;
};
