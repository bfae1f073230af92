// The playing side of the audio core: the music player owns the sound device and the channels
// it made; a channel stands for one source and plays through successive voices, so starting,
// seeking and stopping cross-fade instead of cutting. The player also gives the music clock.
//   TMusicPlayer* player = MusicPlayerFactory();      // none without a sound device
//   TChannel* c = player->CreateChannel(u"song.wav", -1);
//   c->FadeIn(500);  ...  c->SetPosition(60000);  ...  c->FadeOut(500);  FreeObject(c);
#pragma once

#include "ZoDir/Music/MusicChannel.h"

#include <functional>
#include <vector>

class TChannel;
class TMusicPlayer;

// ---- hooks -------------------------------------------------------------------------------------
// Makes the player; set at start-up to CreateMusicPlayer.
using TMusicPlayerFactory = TMusicPlayer* (*)();
extern TMusicPlayerFactory MusicPlayerFactory;
// (name, media information) -> true when it filled the record for a name that has no stream;
// set by the composite music module.
using TVirtualMediaInfoHook = bool (*)(const WideString& name, TMediaInfo& info);
extern TVirtualMediaInfoHook VirtualMediaInfoHook;
// (player, name) -> the converter of a composite name; set by the composite music module.
using TCompositeConverterFactory = TWavConverter* (*)(TMusicPlayer* player, const WideString& name);
extern TCompositeConverterFactory CompositeConverterFactory;

// A new player, or none when the device cannot make a timer channel (no sound device).
TMusicPlayer* CreateMusicPlayer();

// ---- interfaces --------------------------------------------------------------------------------
class TMusicPlayer : public TCommonObject {
  LVX_CLASS(TMusicPlayer)
public:
  virtual bool IsReady() = 0;
  virtual float GetVolume() { return FVolume; }
  virtual void SetVolume(float volume) { FVolume = volume; }
  virtual void SetCloseStreamCallback(const CloseStreamCallback& callback) = 0;
  virtual void SetOpenStreamCallback(const OpenStreamCallback& callback) = 0;
  virtual OpenStreamCallback GetOpenStreamCallback() = 0;
  virtual CloseStreamCallback GetCloseStreamCallback() = 0;
  // The music clock in ms.
  virtual double GetTime() = 0;
  // start: ms, or -1 to stay at the beginning. None when the device is not ready or the
  // source cannot be played.
  virtual TChannel* CreateChannel(const WideString& fileName, int32_t start) = 0;

protected:
  std::atomic<float> FVolume{1.0f};
};

class TChannel : public TCommonObject {
  LVX_CLASS(TChannel)
public:
  virtual TMusicPlayer* GetPlayer() = 0;
  virtual WideString GetFileName() = 0;
  virtual float GetVolume() = 0;
  virtual void SetVolume(float volume) = 0;
  virtual int32_t GetDuration() = 0;
  virtual uint32_t GetPosition() = 0;
  virtual void SetPosition(uint32_t ms) = 0;
  virtual float GetPlayerVolume() { return PlayerVolume; }
  // Stores it and applies the new product of channel and player volume.
  virtual void SetPlayerVolume(float volume) {
    PlayerVolume = volume;
    SetVolume(GetVolume());
  }
  virtual bool FadeIn(uint32_t ms) = 0;
  virtual bool FadeOut(uint32_t ms) = 0;
  virtual bool IsPlaying() = 0;

  // Called on the killer thread, under the channel's lock, when a voice whose source ended
  // is freed.
  std::function<void(TChannel* channel)> OnEnd;
  std::atomic<float> PlayerVolume{1.0f};
};

// ---- the player of this program ----------------------------------------------------------------
class TMusicPlayerClass : public TMusicPlayer {
  LVX_CLASS(TMusicPlayerClass)
public:
  TMusicPlayerClass();
  void Dispose() override;

  bool IsReady() override;
  float GetVolume() override { return FVolume; }
  void SetVolume(float volume) override;
  void SetCloseStreamCallback(const CloseStreamCallback& callback) override { FCloseStream = callback; }
  void SetOpenStreamCallback(const OpenStreamCallback& callback) override { FOpenStream = callback; }
  OpenStreamCallback GetOpenStreamCallback() override { return FOpenStream; }
  CloseStreamCallback GetCloseStreamCallback() override { return FCloseStream; }
  double GetTime() override;
  TChannel* CreateChannel(const WideString& fileName, int32_t start) override;

  TTimerChannel* GetTimerChannel();
  // Called by a channel being disposed.
  void RemoveChannel(TChannel* channel);
  TWaveOutDevice* Device() const { return FDevice.get(); }
  int32_t ChannelCount();

private:
  TOwned<TWaveOutDevice> FDevice;
  std::vector<TChannel*> FChannels;
  TOwned<TSafeCriticalSection> FLock;
  TOwned<TTimerChannel> FTimerChannel;
  OpenStreamCallback FOpenStream;
  CloseStreamCallback FCloseStream;
};

// ---- channels ----------------------------------------------------------------------------------
class TCustomChannel : public TChannel {
  LVX_CLASS(TCustomChannel)
public:
  // Reads the source's media information (the record stays cleared when it cannot be read).
  TCustomChannel(TMusicPlayerClass* player, const OpenStreamCallback& open, const CloseStreamCallback& close,
                 const WideString& fileName);
  void Dispose() override;

  TMusicPlayer* GetPlayer() override { return FPlayer; }
  TMusicPlayerClass* Player() const { return FPlayer; }
  WideString GetFileName() override { return FFileName; }
  int32_t GetDuration() override { return MediaInfo.Duration; }
  // The player no longer lists the channel.
  void DetachFromPlayer() { FPlayer = nullptr; }
  // The stream callbacks the channel was made with: its voices open and close through them.
  const OpenStreamCallback& OpenStream() const { return FOpenStream; }
  const CloseStreamCallback& CloseStream() const { return FCloseStream; }

  TMediaInfo MediaInfo{};

protected:
  TOwned<TSafeCriticalSection> FLock;
  std::atomic<TMusicPlayerClass*> FPlayer;
  WideString FFileName;
  OpenStreamCallback FOpenStream;
  CloseStreamCallback FCloseStream;
};

class TChannelMusic : public TCustomChannel {
  LVX_CLASS(TChannelMusic)
public:
  TChannelMusic(TMusicPlayerClass* player, const OpenStreamCallback& open, const CloseStreamCallback& close,
                const WideString& fileName);
  // Fades the voices still sounding and waits for the killer to free them. When they are not
  // freed within 300 waits of 10 ms, the fact is logged and the channel stays alive, unlisted,
  // until the killer has freed its last voice.
  void Dispose() override;

  float GetVolume() override { return Volume; }
  void SetVolume(float volume) override;
  uint32_t GetPosition() override;
  void SetPosition(uint32_t ms) override;
  bool FadeIn(uint32_t ms) override;
  bool FadeOut(uint32_t ms) override;
  bool IsPlaying() override;

  // Makes a voice and appends it as the current one; false when it could not be made.
  bool AddVoice();
  // Killer thread: unlists and frees a spent voice.
  void RemoveVoice(TMusicChannel* voice);
  int32_t VoiceCount();
  // The current voice (the last one), or none.
  TMusicChannel* CurrentVoice();

  std::vector<TMusicChannel*> Voices;
  std::atomic<uint32_t> RememberedPosition{0};
  std::atomic<float> Volume{1.0f};
  bool Usable = false;

protected:
  bool KeepsMemoryAfterDispose() override;

private:
  bool FGaveUp = false;      // disposal stopped waiting for the killer
  bool FHandedOver = false;  // under the lock: the killer frees the channel

};
