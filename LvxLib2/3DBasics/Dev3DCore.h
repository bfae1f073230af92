// The device layer of the 3D side: a draw device (the target window and rectangle), an engine
// (adapters, capabilities, renderer creation), a renderer (one window's drawing context) and
// its resources (surfaces, textures, vertex lists). The concrete classes come from the
// Direct3D stand-in and are made through the factory hooks below, so their users never name
// them.
//
// No operation here raises for a failed device call: each answers false or nil and keeps the
// reason in LastResult, which GetLastErrorText turns into text.
#pragma once

#include "ZoDir/ovLists.h"
#include "ZoDir/Win32/oxTypes.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>

class TBitmap;
class TCommonPixelFormat;
class T3DRenderer;
class T3DSurface;
class T3DTexture;
class T3DVertexList;
struct TRendererRequest;  // the renderer request of the Direct3D engine
struct TVertexData;       // the 96-byte source vertex record

enum class TResultKind : uint8_t { Ok = 0, InvalidCall = 1, DeviceLost = 2, Other = 3 };
// "Ok", "InvalidCall", "DeviceLost", "Other".
const char* ResultKindText(TResultKind kind);

// The target of drawing. Stores holds one store object per engine (the engine's shared device
// for this draw device); the device owns and frees them.
class TDrawDevice : public TCommonObject {
  LVX_CLASS(TDrawDevice)
public:
  TDrawDevice();
  void Dispose() override;
  TList* Stores = nullptr;
};

struct TDisplayMode {
  uint32_t Width = 0, Height = 0, RefreshRate = 0, Format = 0;
};

class T3DEngine : public TCommonObject {
  LVX_CLASS(T3DEngine)
public:
  // The text of LastResult.
  virtual void GetLastErrorText(std::string& text);
  // The adapter whose monitor covers most of the rectangle (desktop pixels).
  virtual int32_t AdapterForRect(const RECT& rect) = 0;
  // A capability by name (case ignored); 0 for an unknown name or adapter.
  virtual int32_t GetCapability(const std::string& name, int32_t adapter) = 0;
  virtual bool GetDisplayMode(TDisplayMode& mode, int32_t adapter) = 0;
  virtual T3DRenderer* CreateRenderer(TDrawDevice* device, const TRendererRequest& request) = 0;
  virtual bool IsAvailable() { return true; }
  // 0, 1 or 2.
  virtual int32_t QualityClass(int32_t adapter) = 0;

  TResultKind LastResult = TResultKind::Ok;
};

class T3DRenderer : public TCommonObject {
  LVX_CLASS(T3DRenderer)
public:
  virtual void GetLastErrorText(std::string& text);
  virtual bool BeginScene() = 0;
  virtual bool EndScene() = 0;
  // Only the first pair of rectangles is used; count 0 presents the whole back buffer.
  virtual bool Present(const RECT* sourceRects, const RECT* destRects, int32_t count) = 0;
  // Flag bit 0 clears the target.
  virtual bool Clear(const RECT* rects, int32_t count, uint32_t colour, float z, uint32_t flags) = 0;
  virtual bool SetRenderTarget(T3DSurface* surface) = 0;
  virtual T3DSurface* GetRenderTarget() = 0;
  virtual bool GetBackBuffer(T3DSurface*& surface) = 0;
  virtual bool SetViewport(const RECT& rect, float minZ, float maxZ) = 0;
  virtual bool DrawList(T3DTexture* const* textures, int32_t textureCount, T3DVertexList* list, uint32_t flags) = 0;
  virtual T3DTexture* CreateTexture(int32_t kind, int32_t width, int32_t height, bool mipMapped) = 0;
  virtual T3DVertexList* CreateVertexList(int32_t vertexCount, uint32_t formatFlags, int32_t texCoordSets) = 0;
  virtual bool StretchRect(T3DSurface* source, T3DSurface* dest, const RECT* sourceRects, const RECT* destRects,
                           int32_t count) = 0;
  virtual bool SetBlendMode(int32_t mode) = 0;
  // Kind 0 world, 1 view, 2 projection; the matrix is 16 singles, row by row.
  virtual bool SetTransform(int32_t kind, const float* matrix) = 0;
  virtual bool SetCulling(bool off) = 0;
  virtual void GetTexelOffset(float& x, float& y) = 0;
  virtual bool CreatePixelShader(std::span<const uint8_t> byteCode, int32_t& index) = 0;
  virtual bool SetPixelShader(int32_t index) = 0;
  virtual bool ResetPixelShader() = 0;
  virtual bool SetPixelShaderConstants(int32_t startRegister, const float* data, int32_t vectorCount) = 0;

  TResultKind LastResult = TResultKind::Ok;
  bool AlphaTextures = false;      // one-channel alpha textures are supported
  bool LuminanceTextures = false;  // one-channel luminance textures are supported
};

class T3DSurface : public TCommonObject {
  LVX_CLASS(T3DSurface)
public:
  virtual void GetLastErrorText(std::string& text);
  virtual bool CopyTo(TBitmap* target) = 0;
  virtual void GetSize(int32_t& width, int32_t& height) = 0;
  virtual TCommonPixelFormat* GetPixelFormat() = 0;
  // A bitmap on the locked pixels (row 0 the rectangle's top row), nil on failure.
  virtual TBitmap* Lock(const RECT* rect, bool readOnly) = 0;
  // Frees the bitmap and clears the variable.
  virtual bool Unlock(TBitmap*& bitmap) = 0;

  TResultKind LastResult = TResultKind::Ok;
};

class T3DTexture : public TCommonObject {
  LVX_CLASS(T3DTexture)
public:
  virtual void GetLastErrorText(std::string& text);
  virtual T3DSurface* GetSurface(int32_t level) = 0;
  virtual int32_t GetLevelCount() = 0;
  virtual void Preload() = 0;
  // 0 wrap, 1 clamp, 2 mirror.
  virtual void SetAddressMode(uint8_t u, uint8_t v) = 0;
  virtual void GetAddressMode(uint8_t& u, uint8_t& v) = 0;
  // 0 point, 1 linear.
  virtual void SetFilter(uint8_t filter) = 0;
  virtual uint8_t GetFilter() = 0;
  virtual void SetAnisotropic(bool on) = 0;
  virtual void SetLodBias(float bias) = 0;

  TResultKind LastResult = TResultKind::Ok;
  uint8_t Kind = 0;
  // Called when the device that holds the texture goes away.
  std::function<void()> OnDeviceLost;
};

class T3DVertexList : public TCommonObject {
  LVX_CLASS(T3DVertexList)
public:
  virtual void GetLastErrorText(std::string& text);
  virtual bool SetRange(int32_t startVertex, int32_t primitiveCount, uint8_t primitiveType) = 0;
  virtual bool Write(int32_t firstVertex, const TVertexData* records, int32_t firstRecord, int32_t count) = 0;

  TResultKind LastResult = TResultKind::Ok;
  std::function<void()> OnDeviceLost;
};

// Registered by the Direct3D stand-in; empty until then (callers test it).
extern std::function<T3DEngine*()> Create3DEngine;
// Registered by the off-screen device module.
extern std::function<TDrawDevice*()> CreateOffscreenDevice;
