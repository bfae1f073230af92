/*
 * Loads the decoder libraries a project asks for and prepares music channels on a separate thread.
 * A request arrives as a TChannelContainer; HandleEvent makes the channel through the music
 * player, shortens the play to the source's real length and posts the handle back. Play then only
 * queues the handle, and StartAll fades in whatever is queued. Each container holds one reference,
 * and the release message lets the final Release, and with it the channel's destruction, happen on
 * the loader's thread.
 */
#include "LvxLib2/LvxViewer/ovLvxMusicLoader2.h"

#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Graphics/Video/FFMpegDll.h"
#include "ZoDir/Music/MusicConverterUnit.h"
#include "ZoDir/Win32/oxUnits.h"
#include "ZoDir/ovIniStorage.h"
#include "LvxLib2/LvxViewer/ovLvxFileAccessor2.h"
#include "ZoDir/Win32/oxExceptions.h"
#include "ZoDir/ovLog.h"

WideString WmaDecoderPath;
WideString OggDecoderPath;

namespace {

// A non-empty path doubles as the loaded flag, so a second project does not load the library
// again. After a failed load it stays empty, and a later call tries once more.
void InitOne(TIniStorage* project, const char16_t* key, const char* file, bool (*load)(const AnsiString&),
             const char16_t* failure, WideString& path) {
  if (!path.empty() || !project) return;
  const WideString entry = project->ReadString(u"main", key, u"");
  if (entry.empty()) return;  // the show carries no decoder of this format
  if (load(Utf16ToUtf8(entry))) {
    path = Utf8ToUtf16(InstalledLibraryPath(file));
  } else if (TraceLog) {
    TraceLog->Add(failure);
  }
}

}  // namespace

void InitDecoderDlls(TFileAccessor*, TIniStorage* project) {
  InitOne(project, u"opt_wmapath", kWmaLibraryFile, LoadWmaDecoder, u"WMA INITIALIZE FAILED", WmaDecoderPath);
  InitOne(project, u"opt_oggpath", kOggLibraryFile, LoadOggDecoder, u"OGG INITIALIZE FAILED", OggDecoderPath);
}

void FreeDecoderDlls() {
  // The paths tell which library was loaded, so they are tested before they are cleared. A
  // repeated call then finds them empty and frees nothing.
  if (!WmaDecoderPath.empty()) FreeWmaDecoder();
  if (!OggDecoderPath.empty()) FreeOggDecoder();
  WmaDecoderPath.clear();
  OggDecoderPath.clear();
}

// ---- channel handles ---------------------------------------------------------------------------

namespace {

void Trace(const WideString& prefix, uint32_t tick, const WideString& suffix = WideString()) {
  if (TraceLog) TraceLog->AddElapsed(prefix, tick, suffix);
}

}  // namespace

void TLvxChannel::Dispose() {
  if (Channel) {
    uint32_t tick = 0;
    TLog::GetTick(tick);
    if (Playing && !Stopped) Channel->FadeOut(10);
    FreeObject(Channel);
    Channel = nullptr;
    Trace(u"+++++++++++++++++++ Destroy Channel " + FileName + u" Time ", tick);
  }
  TCommonRefObject::Dispose();
}

void TLvxChannel::Play() {
  if (!Loaded || Playing) return;
  Playing = true;
  if (Operator) Operator->Add(this);
}

void TLvxChannel::Stop() {
  if (!Playing) return;
  Playing = false;
  if (Operator && Operator->Remove(this) >= 0) return;  // still queued: never started
  if (Channel) {
    uint32_t tick = 0;
    TLog::GetTick(tick);
    Channel->FadeOut(10);
    Trace(u"+++++++++++++++++++ Channel " + FileName + u" Stop Time ", tick);
  }
  // Play sets Playing before any sound starts; until StartAll clears this flag, Dispose knows from
  // it that there is nothing to fade.
  Stopped = true;
}

TChannelContainer::TChannelContainer(TLvxChannel* channel) : Channel(channel) {
  TCommonRefObject::AddRef(channel);
}

void TChannelContainer::Dispose() {
  if (Channel) TCommonRefObject::Release(Channel);
  Channel = nullptr;
  TCommonObject::Dispose();
}

void TChannelOperator::StartAll() {
  for (int32_t i = 0; i < Count(); ++i) {
    auto* h = At<TLvxChannel>(i);
    // A handle without a channel is skipped but still leaves the queue, which is emptied as a
    // whole below.
    if (!h || !h->Channel) continue;
    uint32_t tick = 0;
    TLog::GetTick(tick);
    h->Channel->FadeIn(10);
    h->Stopped = false;
    Trace(u"+++++++++++++++++++ Play Channel " + h->FileName + u" Time ", tick);
  }
  ClearNoFree();
}

// ---- the loader ----------------------------------------------------------------------------------

TMusicLoader::TMusicLoader(TFileAccessor* accessor, TThreadEventList* playerQueue, TMusicPlayer* player)
    : FAccessor(accessor), FPlayerQueue(playerQueue), FPlayer(player), FLock(MakeOwned<TSafeCriticalSection>()) {
  LVX_ASSERT(accessor != nullptr, "The music loader needs the show's file accessor");
  if (FPlayer) {
    // Both callbacks capture this loader, so the player must make no stream call once the loader
    // is gone.
    FPlayer->SetOpenStreamCallback([this](TCommonObject* owner, const WideString& name) { return OpenStream(owner, name); });
    FPlayer->SetCloseStreamCallback([this](TCommonObject* owner, TStream* stream) { CloseStream(owner, stream); });
  }
}

void TMusicLoader::Dispose() {
  TLvxThread::Dispose();
  FLock.reset();
}

TStream* TMusicLoader::OpenStream(TCommonObject*, const WideString& name) {
  const size_t prefix = std::char_traits<char16_t>::length(kLoadFromDisk);
  if (name.compare(0, prefix, kLoadFromDisk) == 0) return FAccessor->OpenDiskFile(name.substr(prefix)).release();
  return FAccessor->OpenStream(name).release();
}

void TMusicLoader::CloseStream(TCommonObject*, TStream* stream) { FreeObject(stream); }

void TMusicLoader::MainLoop() {
  Queue()->ProcessEvents();
  Sleep(10);
}

void TMusicLoader::EventFilter(TThreadEventList*, int32_t id, bool& handled, TCommonObject* data) {
  if (id != mlev_Create && id != mlev_Release) return;
  handled = true;
  if (auto* container = dynamic_cast<TChannelContainer*>(data)) HandleEvent(id, container);
}

void TMusicLoader::PostBack(TLvxChannel* channel) {
  // The new container takes its own reference, so the handle outlives the request's container
  // while the answer waits.
  if (FPlayerQueue) FPlayerQueue->Post(mlev_Loaded, new TChannelContainer(channel));
}

void TMusicLoader::HandleEvent(int32_t id, TChannelContainer* container) {
  TLvxChannel* h = container->Channel;
  if (!h) return;
  FLock->Enter();
  try {
    if (id == mlev_Create) {
      if (h->ItemId >= 0 && FPlayer) {
        h->Channel = FPlayer->CreateChannel(h->FileName, h->StartPosition);
        if (!h->Channel && TraceLog) TraceLog->Add(u"+++++++++++++++++++ Channel Create ERROR");
      }
      if (h->Channel) {
        // the play ends where the source ends
        const double end = double(h->Channel->GetDuration()) - h->StartPosition + h->TimeLine;
        // TimeLine - StartPosition is the time at which the source's beginning would fall. A
        // source of 60000 ms entered at 10000 and starting at 5000 ends at 55000, so a planned end
        // of 58000 becomes 55000; an earlier planned end is kept.
        if (end < h->EndTime) h->EndTime = end;
      }
      PostBack(h);  // every request is answered
    } else {
      // the last reference frees the channel here, so the wait for its voices is ours
      container->Channel = nullptr;
      // The pointer is cleared first, or the container's own Dispose would release the same
      // reference again.
      TCommonRefObject::Release(h);
    }
  } catch (...) {
    FLock->Leave();
    throw;
  }
  FLock->Leave();
}

namespace {

TUnitRegistration gOvLvxMusicLoader2Unit(6300, "ovLvxMusicLoader2", nullptr, [] { FreeDecoderDlls(); });

}  // namespace
