/*
 * Implements the player, its list of channels, and each channel's list of voices, of which the
 * last is the current one. A channel reads its media information once, on construction. Starting
 * again or seeking appends a new voice while a playing one fades out; finished voices leave
 * through RemoveVoice, and the channel remembers the position between voices. One lock guards the
 * player's list and one each channel's voices. Channel methods enter their lock again through
 * CurrentVoice and AddVoice, so it must be one that its owner can re-enter.
 */
#include "ZoDir/Music/MusicClasses.h"

#include "Platform/Win32/Win32Kernel.h"
#include "Platform/Win32/Win32Units.h"
#include "ZoDir/Music/ChannelKiller.h"
#include "ZoDir/Music/MediaInfoExtractor3.h"
#include "ZoDir/Win32/oxFileUtils.h"
#include "ZoDir/ovLog.h"

#include <algorithm>

#if defined(LVX_SANITIZED)
#include <sanitizer/lsan_interface.h>
#endif

TMusicPlayerFactory MusicPlayerFactory = nullptr;
TVirtualMediaInfoHook VirtualMediaInfoHook = nullptr;
TCompositeConverterFactory CompositeConverterFactory = nullptr;

namespace {

// Holds a lock for a scope.
class THold {
public:
  explicit THold(TSafeCriticalSection* lock) : FLock(lock) { FLock->Enter(); }
  ~THold() { FLock->Leave(); }
  THold(const THold&) = delete;
  THold& operator=(const THold&) = delete;
private:
  TSafeCriticalSection* FLock;
};

}  // namespace

TMusicPlayer* CreateMusicPlayer() {
  auto* player = new TMusicPlayerClass;
  try {
    // Creates a timer channel just to prove that the device works, and frees it at once. A missing
    // device takes the same way out: the exception is caught below and the caller gets null.
    TOwned<TTimerChannel> probe(player->Device() ? player->Device()->CreateTimerChannel() : nullptr);
    if (!probe) throw Exception("no timer channel");
  } catch (...) {
    FreeObject(player);
    return nullptr;
  }
  return player;
}

// ---- TMusicPlayerClass ---------------------------------------------------------------------------

TMusicPlayerClass::TMusicPlayerClass() : FLock(MakeOwned<TSafeCriticalSection>()) {
  if (WaveOutDeviceFactory) FDevice.reset(WaveOutDeviceFactory());
}

void TMusicPlayerClass::Dispose() {
  if (FLock) {
    std::vector<TChannel*> channels;
    {
      THold hold(FLock.get());
      // The list is emptied and the channels detached before any is freed. A channel still
      // attached would call RemoveChannel from its Dispose, which asserts when the channel is not
      // listed.
      channels.swap(FChannels);
      for (TChannel* c : channels) static_cast<TCustomChannel*>(c)->DetachFromPlayer();
      for (TChannel* c : channels) FreeObject(c);
    }
  }
  // The timer channel was made by the device, so it goes first.
  FTimerChannel.reset();
  FLock.reset();
  FDevice.reset();
  TMusicPlayer::Dispose();
}

bool TMusicPlayerClass::IsReady() { return FDevice && FDevice->IsReady(); }

void TMusicPlayerClass::SetVolume(float volume) {
  FVolume = volume;
  THold hold(FLock.get());
  for (TChannel* c : FChannels) c->SetPlayerVolume(volume);
}

TTimerChannel* TMusicPlayerClass::GetTimerChannel() {
  // Made on first use; after a failure the next call tries again.
  if (IsReady() && !FTimerChannel) {
    try {
      FTimerChannel.reset(FDevice->CreateTimerChannel());
    } catch (...) {
      FTimerChannel.reset();
    }
  }
  return FTimerChannel.get();
}

double TMusicPlayerClass::GetTime() {
  TTimerChannel* timer = GetTimerChannel();
  if (!timer) return 0;
  // The first call starts the timer, so time counts from there.
  if (!timer->IsPlaying()) timer->Play();
  return timer->Elapsed();
}

TChannel* TMusicPlayerClass::CreateChannel(const WideString& fileName, int32_t start) {
  if (!IsReady()) return nullptr;
  auto* channel = new TChannelMusic(this, FOpenStream, FCloseStream, fileName);
  if (!channel->Usable) {
    // This channel was never listed, so it is detached first to keep its Dispose from calling
    // RemoveChannel.
    channel->DetachFromPlayer();
    FreeObject(channel);
    return nullptr;
  }
  THold hold(FLock.get());
  if (FVolume != 1.0f) channel->SetPlayerVolume(FVolume);
  // -1 prepares nothing here, and FadeIn then starts from 0. Other negative values count as 0.
  if (start != -1) channel->SetPosition(uint32_t(std::max(start, 0)));
  FChannels.push_back(channel);
  return channel;
}

void TMusicPlayerClass::RemoveChannel(TChannel* channel) {
  if (!IsReady()) return;
  THold hold(FLock.get());
  auto it = std::find(FChannels.begin(), FChannels.end(), channel);
  if (it == FChannels.end()) AssertFailed("", ModulePathOf(__FILE__), 200);
  FChannels.erase(it);
}

int32_t TMusicPlayerClass::ChannelCount() {
  THold hold(FLock.get());
  return int32_t(FChannels.size());
}

// ---- TCustomChannel ------------------------------------------------------------------------------

TCustomChannel::TCustomChannel(TMusicPlayerClass* player, const OpenStreamCallback& open,
                               const CloseStreamCallback& close, const WideString& fileName)
    : FLock(MakeOwned<TSafeCriticalSection>()),
      FPlayer(player),
      FFileName(fileName),
      FOpenStream(open),
      FCloseStream(close) {
  // A source known to the hook needs no stream for its information.
  if (VirtualMediaInfoHook && VirtualMediaInfoHook(fileName, MediaInfo)) return;
  if (!StreamWrapper) return;
  TStream* stream = nullptr;
  try {
    stream = StreamWrapper->OpenStream(this, StripStreamIndex(fileName), open);
  } catch (...) {
    stream = nullptr;
  }
  if (!stream) return;
  try {
    // Whatever fails, the record ends up cleared, and the derived constructor then adds no voice.
    if (!ExtractMediaInfo(stream, ExtractFileExt(fileName), MediaInfo)) MediaInfo = TMediaInfo{};
  } catch (...) {
    MediaInfo = TMediaInfo{};
  }
  // This stream served only the reading of the information; a voice opens its own.
  StreamWrapper->CloseStream(this, stream, close);
}

void TCustomChannel::Dispose() {
  FLock.reset();
  TChannel::Dispose();
}

// ---- TChannelMusic -------------------------------------------------------------------------------

TChannelMusic::TChannelMusic(TMusicPlayerClass* player, const OpenStreamCallback& open,
                             const CloseStreamCallback& close, const WideString& fileName)
    : TCustomChannel(player, open, close, fileName) {
  if (MediaInfo.FormatCode != kFormatNone) AddVoice();
  Usable = Voices.size() == 1;
}

bool TChannelMusic::AddVoice() {
  TMusicPlayerClass* player = FPlayer;
  if (!player || !player->Device()) return false;
  auto* voice = new TMusicChannel(this, MediaInfo, player->Device());
  bool opened = false;
  try {
    opened = voice->Buffer() && voice->Open(FFileName);
  } catch (...) {
    opened = false;
  }
  // A voice is listed only with a working buffer and an opened source, so a failure leaves the
  // list as it was.
  if (!opened) {
    FreeObject(voice);
    return false;
  }
  voice->SetVolume(Volume * PlayerVolume);
  THold hold(FLock.get());
  Voices.push_back(voice);
  return true;
}

void TChannelMusic::SetVolume(float volume) {
  Volume = volume;
  THold hold(FLock.get());
  if (TMusicChannel* v = CurrentVoice()) v->SetVolume(volume * PlayerVolume);
}

bool TChannelMusic::IsPlaying() {
  THold hold(FLock.get());
  TMusicChannel* v = CurrentVoice();
  return v && v->State == voice_Playing;
}

uint32_t TChannelMusic::GetPosition() {
  THold hold(FLock.get());
  // Without a voice, the position stored last is returned.
  if (TMusicChannel* v = CurrentVoice()) RememberedPosition = v->GetPosition();
  return RememberedPosition;
}

bool TChannelMusic::FadeIn(uint32_t ms) {
  THold hold(FLock.get());
  TMusicChannel* v = CurrentVoice();
  if (v && v->State == voice_Playing) return false;
  // A voice that is fading out is not revived: a new one starts from the remembered position while
  // the old one dies away. A prepared voice is started as it stands.
  if (!v || v->State == voice_FadingOut) {
    if (!AddVoice()) return false;
    CurrentVoice()->Prepare(RememberedPosition);
  }
  CurrentVoice()->FadeIn(ms);
  return true;
}

bool TChannelMusic::FadeOut(uint32_t ms) {
  THold hold(FLock.get());
  TMusicChannel* v = CurrentVoice();
  if (!v || v->State != voice_Playing) return false;
  // A FadeIn during the fade starts its new voice from here, unless GetPosition or the removal of
  // a voice has renewed the value by then.
  RememberedPosition = v->GetPosition();
  v->FadeOut(ms);
  return true;
}

void TChannelMusic::SetPosition(uint32_t ms) {
  THold hold(FLock.get());
  TMusicChannel* v = CurrentVoice();
  // Nothing has been heard yet, so the same voice is prepared again in place.
  if (v && v->State == voice_Prepared) {
    v->Prepare(ms);
    return;
  }
  // A playing voice is crossfaded with its successor over 10 ms. In the other cases the new voice
  // is only prepared and waits for FadeIn.
  const bool crossFade = v && v->State == voice_Playing;
  if (crossFade) v->FadeOut(10);
  if (!AddVoice()) return;
  CurrentVoice()->Prepare(ms);
  if (crossFade) CurrentVoice()->FadeIn(10);
}

void TChannelMusic::RemoveVoice(TMusicChannel* voice) {
  // The deletion is decided under the lock but carried out after the scope, because the lock
  // belongs to the object being deleted.
  bool deleteSelf = false;
  {
    THold hold(FLock.get());
    auto it = std::find(Voices.begin(), Voices.end(), voice);
    if (it == Voices.end()) AssertFailed("", ModulePathOf(__FILE__), 559);
    Voices.erase(it);
    // Has to be read before the voice is freed.
    RememberedPosition = voice->GetPosition();
    // Called for a source that ran out, not for a plain fade-out, and with the channel lock held.
    if (voice->SourceEnded && OnEnd) OnEnd(this);
    FreeObject(voice);
    deleteSelf = Voices.empty() && FHandedOver;
  }
  // A channel whose disposal gave up waiting goes with its last voice.
  if (deleteSelf) delete this;
}

bool TChannelMusic::KeepsMemoryAfterDispose() {
  if (!FGaveUp) return false;
  // Decided under the lock that RemoveVoice takes, so exactly one side frees the memory: the
  // caller when no voice is left, otherwise the removal of the last voice.
  THold hold(FLock.get());
  if (Voices.empty()) return false;  // the last voice went meanwhile
  FHandedOver = true;
#if defined(LVX_SANITIZED)
  // Tells the leak checker that this memory is left allocated on purpose.
  __lsan_ignore_object(this);
#endif
  return true;
}

TMusicChannel* TChannelMusic::CurrentVoice() {
  THold hold(FLock.get());
  return Voices.empty() ? nullptr : Voices.back();
}

int32_t TChannelMusic::VoiceCount() {
  THold hold(FLock.get());
  return int32_t(Voices.size());
}

void TChannelMusic::Dispose() {
  {
    THold hold(FLock.get());
    // Runs backwards, because erasing shifts the entries behind it. A voice that never started can
    // be freed at once; the others fade out and are waited for.
    for (size_t i = Voices.size(); i-- > 0;) {
      TMusicChannel* v = Voices[i];
      if (v->State == voice_Prepared) {
        Voices.erase(Voices.begin() + ptrdiff_t(i));
        FreeObject(v);
      } else {
        v->FadeOut(10);
      }
    }
  }
  // The killer frees the fading voices; it needs the lock, which is held only to look.
  for (int waits = 0;; ++waits) {
    {
      // Released before each sleep, since RemoveVoice needs the lock to take a voice off the list.
      THold hold(FLock.get());
      if (Voices.empty()) break;
    }
    // Gives up after 301 sleeps of 10 ms, about 3 seconds.
    if (waits > 300) {
      // Unlisted and left to the killer, which frees the channel with its last voice.
      FGaveUp = true;
      if (TLog* log = GetLog())
        log->Add(u"Music channel \"" + FFileName + u"\" still had voices after 300 waits; left to the channel killer");
      if (TMusicPlayerClass* player = FPlayer.exchange(nullptr)) player->RemoveChannel(this);
      // Leaves without the base Dispose, which would free the lock that KeepsMemoryAfterDispose
      // and RemoveVoice still need.
      return;
    }
    Sleep(10);
  }
  // The exchange hands the player pointer out once, so the channel is not taken off the list
  // twice.
  if (TMusicPlayerClass* player = FPlayer.exchange(nullptr)) player->RemoveChannel(this);
  TCustomChannel::Dispose();
}

namespace {

// The first function installs the player factory and the second takes it away again.
TUnitRegistration gMusicClassesUnit(6060, "MusicClasses", [] { MusicPlayerFactory = CreateMusicPlayer; },
                        [] { MusicPlayerFactory = nullptr; });

}  // namespace
