/*
 * Implements the Direct3D 8 device subset on a headless OpenGL 3.3 context that draws into an
 * offscreen framebuffer. Setters record values in State under mutex_ and touch no OpenGL. Each
 * clear, draw and present takes the context only for that call through GlContext::Scope, then
 * releases it. Draw uploads the caller's vertices and indices to streaming buffers, and ApplyState
 * turns the recorded State into OpenGL calls just before drawing. Present reads the framebuffer
 * back, upside down, into presented_. Textures are shared with the device through home_, whose
 * generation DropContext bumps whenever the context is replaced by Reset or LoseDevice.
 */
#include "platform/d3d8/gl_device.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>

#include "platform/d3d8/gl_context.h"
#include "platform/d3d8/gl_texture.h"
#include "platform/d3d8/surface_copy.h"
#include "platform/d3d8/user_pointer_draw.h"

namespace {

// Reported in GetDeviceCaps as the widest and highest texture, and enforced in CreateTexture.
constexpr UINT kMaxTextureSize = 4096;
// Enforced by both CreateGlDevice and Reset; it also bounds the read-back buffer in Present.
constexpr UINT kMaxBackBufferSize = 8192;

// Direct3D's clip space keeps depth in [0, w], OpenGL's in [-w, w]; rows are flipped on
// read-back instead of in clip space, so that culling sees Direct3D's winding unchanged.
const char* const kVertexShader = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec4 diffuse;
layout(location = 2) in vec2 texCoord;
uniform mat4 worldViewProjection;
out vec4 colour;
out vec2 uv;
void main() {
  vec4 p = worldViewProjection * vec4(position, 1.0);
  p.z = 2.0 * p.z - p.w;
  gl_Position = p;
  colour = diffuse;
  uv = texCoord;
}
)";

// Texture stage 0 of the fixed function: ops and arguments carry Direct3D's numbers.
const char* const kFragmentShader = R"(#version 330 core
in vec4 colour;
in vec2 uv;
uniform sampler2D picture;
uniform ivec3 colourStage;  // operation, argument 1, argument 2
uniform ivec3 alphaStage;
uniform vec4 textureFactor;
out vec4 result;
vec4 Argument(int which, vec4 texel) {
  which &= 15;
  if (which == 2) return texel;
  if (which == 3) return textureFactor;
  return colour;  // diffuse, and current, which is the diffuse colour at stage 0
}
vec4 Combine(ivec3 stage, vec4 texel) {
  vec4 a = Argument(stage.y, texel), b = Argument(stage.z, texel);
  if (stage.x == 2) return a;
  if (stage.x == 3) return b;
  if (stage.x == 4) return a * b;
  if (stage.x == 5) return min(2.0 * a * b, 1.0);
  if (stage.x == 7) return min(a + b, 1.0);
  return colour;  // disabled
}
void main() {
  vec4 texel = texture(picture, uv);
  result = vec4(Combine(colourStage, texel).rgb, Combine(alphaStage, texel).a);
}
)";

// D3DPT_TRIANGLELIST and any value not listed map to GL_TRIANGLES.
GLenum GlMode(D3DPRIMITIVETYPE type) {
  switch (type) {
    case D3DPT_POINTLIST:
      return GL_POINTS;
    case D3DPT_LINELIST:
      return GL_LINES;
    case D3DPT_LINESTRIP:
      return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP:
      return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN:
      return GL_TRIANGLE_FAN;
    default:
      return GL_TRIANGLES;
  }
}

// Direct3D numbers the comparisons 1 to 8 in the table's order, so D3DCMP_LESSEQUAL (4) reads
// kTable[3], GL_LEQUAL. Values outside that range fall back to GL_LEQUAL, which is also State's
// default.
GLenum GlCompare(DWORD function) {
  static constexpr GLenum kTable[] = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                                      GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
  return function >= 1 && function <= 8 ? kTable[function - 1] : GL_LEQUAL;
}

// D3DBLEND values 1 to 6 index the table in order, e.g. D3DBLEND_INVSRCALPHA (6) gives
// GL_ONE_MINUS_SRC_ALPHA; other values give GL_ONE.
GLenum GlBlend(DWORD factor) {
  static constexpr GLenum kTable[] = {GL_ZERO,      GL_ONE,       GL_SRC_COLOR,
                                      GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
  return factor >= 1 && factor <= 6 ? kTable[factor - 1] : GL_ONE;
}

// Where the parts of a flexible vertex format lie; false for formats the subset cannot draw
// (positions other than untransformed XYZ).
struct VertexLayout {
  // Bytes per vertex as FvfVertexSize computes them; the stride a draw gives may not be smaller.
  UINT size = 0;
  // Byte offsets inside a vertex; -1 when the format has no such part.
  int diffuse = -1, texCoord = -1;
  GLint texCoordFloats = 2;  // of set 0, the one stage 0 samples with
};
// Walks the format in Direct3D's vertex order: position 12 bytes, normal 12, point size 4, diffuse
// 4, specular 4, then texture coordinates. For D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1 (0x142),
// diffuse lands at 12 and the texture coordinates at 16, two floats because bits 16 and 17 are 0.
bool Layout(DWORD fvf, VertexLayout* layout) {
  if ((fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZ) return false;
  layout->size = FvfVertexSize(fvf);
  if (layout->size == 0) return false;
  UINT offset = 12;
  if (fvf & D3DFVF_NORMAL) offset += 12;
  if (fvf & D3DFVF_PSIZE) offset += 4;
  if (fvf & D3DFVF_DIFFUSE) layout->diffuse = static_cast<int>(offset), offset += 4;
  if (fvf & D3DFVF_SPECULAR) offset += 4;
  if ((fvf & D3DFVF_TEXCOUNT_MASK) != 0) {
    static constexpr GLint kFloats[4] = {2, 3, 4, 1};
    layout->texCoord = static_cast<int>(offset);
    // Bits 16 and 17 hold set 0's size code; kFloats turns codes 0, 1, 2 and 3 into 2, 3, 4 and 1
    // floats.
    layout->texCoordFloats = kFloats[(fvf >> 16) & 3];
  }
  return true;
}

// Clears OpenGL's error flags; whether any was set. Bounded: each flag reads once, but a lost
// context may report forever.
bool TakeGlErrors() {
  bool any = false;
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) any = true;
  return any;
}

// Row-major product a times b. ApplyState chains it as world, then view, then projection, which is
// the order Direct3D applies them to row vectors.
D3DXMATRIX Multiply(const D3DXMATRIX& a, const D3DXMATRIX& b) {
  D3DXMATRIX out;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      out.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] + a.m[r][3] * b.m[3][c];
  return out;
}

D3DXMATRIX Identity() { return D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1); }

// On failure the info log goes to error, overwriting any earlier message. The shader name is
// returned either way, so the caller attaches and deletes it on both paths.
GLuint Compile(GLenum kind, const char* source, std::string* error) {
  const GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[512] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    *error = std::string("shader does not compile: ") + log;
  }
  return shader;
}

}  // namespace

// Object names and uniform locations of the current context. MakeObjects fills them; DropContext
// deletes them, and names still 0 after a partial build are ignored by the delete calls.
struct GlDevice::Gl {
  GLuint framebuffer = 0, colour = 0, depth = 0;
  GLuint program = 0, vertexArray = 0, vertexBuffer = 0, indexBuffer = 0, sampler = 0, white = 0;
  GLint worldViewProjection = -1, colourStage = -1, alphaStage = -1, textureFactor = -1;
};

// Defaults are Direct3D's, and ResetState restores them. samplerChanged starts true so that the
// first draw on a new sampler object sends the sampler parameters.
struct GlDevice::State {
  D3DXMATRIX world = Identity(), view = Identity(), projection = Identity();
  DWORD fvf = 0;
  DWORD zEnable = 1, zWrite = 1, zFunction = D3DCMP_LESSEQUAL, cull = D3DCULL_CCW;
  DWORD blend = 0, sourceBlend = D3DBLEND_ONE, destinationBlend = D3DBLEND_ZERO;
  D3DCOLOR textureFactor = 0xFFFFFFFF;
  DWORD colourOp = D3DTOP_MODULATE, colourArg1 = D3DTA_TEXTURE, colourArg2 = D3DTA_CURRENT;
  DWORD alphaOp = D3DTOP_SELECTARG1, alphaArg1 = D3DTA_TEXTURE, alphaArg2 = D3DTA_CURRENT;
  DWORD addressU = D3DTADDRESS_WRAP, addressV = D3DTADDRESS_WRAP;
  DWORD magFilter = D3DTEXF_POINT, minFilter = D3DTEXF_POINT;
  bool samplerChanged = true;
};

// home_ is shared with every texture this device creates, and it outlives the device while
// textures still hold it.
GlDevice::GlDevice() : home_(std::make_shared<GlTextureHome>()), state_(std::make_unique<State>()) {}

// Stage references are dropped before mutex_ is taken, as SetTexture does. Then the context and
// its objects go.
GlDevice::~GlDevice() {
  for (IDirect3DBaseTexture8*& bound : stages_)
    if (bound) bound->Release();
  std::lock_guard lock(mutex_);
  DropContext();
}

// The device returned carries the creator's reference. On failure, Release drops that reference,
// so the half-made device is not leaked.
GlDevice* CreateGlDevice(const D3DPRESENT_PARAMETERS& parameters, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  if (parameters.BackBufferWidth == 0 || parameters.BackBufferHeight == 0 ||
      parameters.BackBufferWidth > kMaxBackBufferSize || parameters.BackBufferHeight > kMaxBackBufferSize) {
    *error = "back buffer size out of range";
    return nullptr;
  }
  auto* device = new GlDevice;
  bool made;
  {
    std::lock_guard lock(device->mutex_);
    made = device->MakeContext(parameters.BackBufferWidth, parameters.BackBufferHeight, error);
  }
  if (made) return device;
  device->Release();
  return nullptr;
}

// Called with mutex_ held. The context is current only while MakeObjects runs, so no thread keeps
// it afterwards. On failure DropContext deletes whatever MakeObjects had already created.
bool GlDevice::MakeContext(UINT width, UINT height, std::string* error) {
  context_ = GlContext::Create(error);
  if (!context_) return false;
  bool made;
  {
    GlContext::Scope current(context_.get());
    made = MakeObjects(width, height, error);
  }
  if (!made) DropContext();
  return made;
}

// The framebuffer, program, vertex array and sampler stay bound in this context after this
// returns. Draws, clears and read-backs rely on that and never bind them again.
bool GlDevice::MakeObjects(UINT width, UINT height, std::string* error) {
  description_ = context_->Description();
  gl_ = std::make_unique<Gl>();
  Gl& gl = *gl_;

  glGenRenderbuffers(1, &gl.colour);
  glBindRenderbuffer(GL_RENDERBUFFER, gl.colour);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
  glGenRenderbuffers(1, &gl.depth);
  glBindRenderbuffer(GL_RENDERBUFFER, gl.depth);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, static_cast<GLsizei>(width),
                        static_cast<GLsizei>(height));
  glGenFramebuffers(1, &gl.framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, gl.framebuffer);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, gl.colour);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, gl.depth);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    *error = "the back buffer framebuffer is incomplete";
    return false;
  }
  glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));

  // Both shaders are compiled and the program linked before anything is checked, so the message
  // reports the last compile failure, or the link failure if no compile failed.
  std::string problem;
  const GLuint vertex = Compile(GL_VERTEX_SHADER, kVertexShader, &problem);
  const GLuint fragment = Compile(GL_FRAGMENT_SHADER, kFragmentShader, &problem);
  gl.program = glCreateProgram();
  glAttachShader(gl.program, vertex);
  glAttachShader(gl.program, fragment);
  glLinkProgram(gl.program);
  // Deleting attached shaders only marks them; the linked program keeps working.
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  GLint linked = 0;
  glGetProgramiv(gl.program, GL_LINK_STATUS, &linked);
  if (!problem.empty() || !linked) {
    *error = problem.empty() ? "the shader pair does not link" : problem;
    return false;
  }
  glUseProgram(gl.program);
  gl.worldViewProjection = glGetUniformLocation(gl.program, "worldViewProjection");
  gl.colourStage = glGetUniformLocation(gl.program, "colourStage");
  gl.alphaStage = glGetUniformLocation(gl.program, "alphaStage");
  gl.textureFactor = glGetUniformLocation(gl.program, "textureFactor");
  // The sampler uniform reads texture unit 0, the unit ApplyState binds textures to and the
  // sampler object serves.
  glUniform1i(glGetUniformLocation(gl.program, "picture"), 0);

  glGenVertexArrays(1, &gl.vertexArray);
  glBindVertexArray(gl.vertexArray);
  glGenBuffers(1, &gl.vertexBuffer);
  glGenBuffers(1, &gl.indexBuffer);
  glGenSamplers(1, &gl.sampler);
  glBindSampler(0, gl.sampler);

  // Stages without a texture read white, so that modulating by them leaves the colour.
  const std::uint32_t white = 0xFFFFFFFF;
  glGenTextures(1, &gl.white);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, gl.white);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &white);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  // Four-byte pixels fill every row on a 4-byte boundary, so glReadPixels packs rows tightly, as
  // Present's width x height array expects.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);

  width_ = width;
  height_ = height;
  // The only place lost_ is cleared, so only a successful Reset ends a loss.
  lost_ = false;
  // A new sampler object has OpenGL's default parameters, so the next draw must send State's
  // values again.
  state_->samplerChanged = true;
  return true;
}

// Called with mutex_ held. While lost_, the objects are not deleted and go with the context. The
// texture names kept in home_ belonged to the old context, so the generation bump marks them
// stale, and pending orphans are dropped rather than deleted in the next context.
void GlDevice::DropContext() {
  // No thread keeps the context between calls, so this thread can take it to free the objects.
  if (GlContext::Scope current(lost_ || !gl_ ? nullptr : context_.get()); current) {
    const Gl& gl = *gl_;
    glDeleteFramebuffers(1, &gl.framebuffer);
    glDeleteRenderbuffers(1, &gl.colour);
    glDeleteRenderbuffers(1, &gl.depth);
    glDeleteProgram(gl.program);
    glDeleteVertexArrays(1, &gl.vertexArray);
    glDeleteBuffers(1, &gl.vertexBuffer);
    glDeleteBuffers(1, &gl.indexBuffer);
    glDeleteSamplers(1, &gl.sampler);
    glDeleteTextures(1, &gl.white);
  }
  gl_.reset();
  context_.reset();
  // Names of the old context are gone with it; textures make new ones when next drawn.
  std::lock_guard lock(home_->mutex);
  ++home_->generation;
  home_->orphanedNames.clear();
}

// Names queued in home_->orphanedNames are deleted here, and callers make the context current
// first. The swap keeps home_->mutex held only for the exchange.
void GlDevice::DeleteOrphanedNames() {
  std::vector<unsigned> orphans;
  {
    std::lock_guard lock(home_->mutex);
    orphans.swap(home_->orphanedNames);
  }
  if (!orphans.empty()) glDeleteTextures(static_cast<GLsizei>(orphans.size()), orphans.data());
}

// Any scene still open ends too, so BeginScene works after a Reset.
void GlDevice::ResetState() {
  *state_ = State{};
  inScene_ = false;
}

// ---- Resources

HRESULT GlDevice::GetDeviceCaps(D3DCAPS8* caps) {
  // TextureCaps is 0, so sizes need not be powers of two; any size from 1 to 4096 on each side is
  // accepted.
  if (!caps) return D3DERR_INVALIDCALL;
  *caps = {D3DDEVTYPE_HAL, 0, 0, kMaxTextureSize, kMaxTextureSize, kMaxStreamStride};
  return D3D_OK;
}

HRESULT GlDevice::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                D3DPOOL pool, IDirect3DTexture8** texture) {
  if (!texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  if (width == 0 || height == 0 || width > kMaxTextureSize || height > kMaxTextureSize)
    return D3DERR_INVALIDCALL;
  // For 256 x 64, the chain runs 256, 128, 64, 32, 16, 8, 4, 2, 1: nine levels. levels 0 becomes
  // 9, and levels 10 fails.
  const UINT fullChain = D3DFullMipChainLength(width, height);
  if (levels == 0) levels = fullChain;
  if (levels > fullChain || pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  if (!GlTextureFormatSupported(format)) return D3DERR_NOTAVAILABLE;
  // No GL work here: textures may be made on any thread (the media renderer makes its own on
  // the graph's), and they reach OpenGL when first drawn.
  *texture = new GlTexture(width, height, levels, usage, format, pool, home_);
  return D3D_OK;
}

HRESULT GlDevice::CopyRects(IDirect3DSurface8* source, const RECT* rects, UINT count,
                            IDirect3DSurface8* destination, const POINT* points) {
  // Between system-memory copies of the levels: the destination reaches OpenGL once, when it
  // is next drawn, however often it was copied into before.
  const HRESULT result = CopySurfaceRects(source, rects, count, destination, points);
  if (FAILED(result)) return result;
  // counters_ is guarded by mutex_ because Counters reads it from other threads.
  std::lock_guard lock(mutex_);
  ++counters_.copies;
  return D3D_OK;
}

// ---- State

HRESULT GlDevice::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DXMATRIX* matrix) {
  if (!matrix) return D3DERR_INVALIDCALL;
  std::lock_guard lock(mutex_);
  // D3DTS_WORLD equals D3DTS_WORLDMATRIX(0), so only world matrix 0 affects drawing; 257 to 511
  // land in the accepted-and-ignored range.
  if (state == D3DTS_WORLD)
    state_->world = *matrix;
  else if (state == D3DTS_VIEW)
    state_->view = *matrix;
  else if (state == D3DTS_PROJECTION)
    state_->projection = *matrix;
  else if (!((state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7) ||
             (state > D3DTS_WORLD && state <= D3DTS_WORLDMATRIX(255))))
    return D3DERR_INVALIDCALL;
  // Texture transforms and the further world matrices (vertex blending) are accepted and do
  // not draw.
  return D3D_OK;
}

HRESULT GlDevice::SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) {
  if (stage >= kD3DMaxTextureStages) return D3DERR_INVALIDCALL;
  IDirect3DBaseTexture8* replaced = nullptr;
  {
    std::lock_guard lock(mutex_);
    // The new texture is referenced before the old one is released, so binding the texture already
    // bound never drops its count to zero.
    if (texture) texture->AddRef();
    replaced = stages_[stage];
    stages_[stage] = texture;
  }
  // Outside the lock: the last reference may go, and destruction is the texture's business.
  if (replaced) replaced->Release();
  return D3D_OK;
}

HRESULT GlDevice::GetTexture(DWORD stage, IDirect3DBaseTexture8** texture) {
  if (!texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  if (stage >= kD3DMaxTextureStages) return D3DERR_INVALIDCALL;
  std::lock_guard lock(mutex_);
  *texture = stages_[stage];
  if (*texture) (*texture)->AddRef();
  return D3D_OK;
}

// Only formats Layout accepts are stored, so state_->fvf is either drawable or the initial 0.
// Draws fail with 0, since it has no XYZ position.
HRESULT GlDevice::SetVertexShader(DWORD handle) {
  VertexLayout layout;
  if (!Layout(handle, &layout)) return D3DERR_INVALIDCALL;
  std::lock_guard lock(mutex_);
  state_->fvf = handle;
  return D3D_OK;
}

// Enable flags take any value and treat nonzero as on; enumerated values are range-checked, and
// unknown states fail.
HRESULT GlDevice::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  std::lock_guard lock(mutex_);
  State& s = *state_;
  switch (state) {
    case D3DRS_ZENABLE:
      s.zEnable = value;
      break;
    case D3DRS_ZWRITEENABLE:
      s.zWrite = value;
      break;
    case D3DRS_ZFUNC:
      if (value < D3DCMP_NEVER || value > D3DCMP_ALWAYS) return D3DERR_INVALIDCALL;
      s.zFunction = value;
      break;
    case D3DRS_CULLMODE:
      if (value < D3DCULL_NONE || value > D3DCULL_CCW) return D3DERR_INVALIDCALL;
      s.cull = value;
      break;
    case D3DRS_ALPHABLENDENABLE:
      s.blend = value;
      break;
    case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND:
      if (value < D3DBLEND_ZERO || value > D3DBLEND_INVSRCALPHA) return D3DERR_INVALIDCALL;
      (state == D3DRS_SRCBLEND ? s.sourceBlend : s.destinationBlend) = value;
      break;
    case D3DRS_TEXTUREFACTOR:
      s.textureFactor = value;
      break;
    case D3DRS_LIGHTING:
    case D3DRS_AMBIENT:
      break;  // lighting is outside the subset: vertices keep their colours
    default:
      return D3DERR_INVALIDCALL;
  }
  return D3D_OK;
}

HRESULT GlDevice::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  if (stage >= kD3DMaxTextureStages) return D3DERR_INVALIDCALL;
  std::lock_guard lock(mutex_);
  // Stages 1 to 7 accept any type and value, unknown ones included, and record nothing.
  if (stage > 0) return D3D_OK;  // only stage 0 draws
  State& s = *state_;
  switch (type) {
    case D3DTSS_COLOROP:
      s.colourOp = value;
      break;
    case D3DTSS_COLORARG1:
      s.colourArg1 = value;
      break;
    case D3DTSS_COLORARG2:
      s.colourArg2 = value;
      break;
    case D3DTSS_ALPHAOP:
      s.alphaOp = value;
      break;
    case D3DTSS_ALPHAARG1:
      s.alphaArg1 = value;
      break;
    case D3DTSS_ALPHAARG2:
      s.alphaArg2 = value;
      break;
    case D3DTSS_ADDRESSU:
      s.addressU = value;
      break;
    case D3DTSS_ADDRESSV:
      s.addressV = value;
      break;
    case D3DTSS_MAGFILTER:
      s.magFilter = value;
      break;
    case D3DTSS_MINFILTER:
      s.minFilter = value;
      break;
    case D3DTSS_MIPFILTER:
      break;  // levels below 0 are not sampled
    default:
      return D3DERR_INVALIDCALL;
  }
  // Set for colour and alpha changes too; that costs only resending the sampler parameters at the
  // next draw.
  s.samplerChanged = true;
  return D3D_OK;
}

// ---- Drawing

HRESULT GlDevice::BeginScene() {
  std::lock_guard lock(mutex_);
  if (inScene_) return D3DERR_INVALIDCALL;
  inScene_ = true;
  return D3D_OK;
}

HRESULT GlDevice::EndScene() {
  std::lock_guard lock(mutex_);
  if (!inScene_) return D3DERR_INVALIDCALL;
  inScene_ = false;
  return D3D_OK;
}

// The stencil value is ignored, and a stencil-only clear fails because at least target or z-buffer
// is required. Unlike drawing, clearing needs no open scene.
HRESULT GlDevice::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD) {
  if ((count > 0 && !rects) || (flags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER)) == 0)
    return D3DERR_INVALIDCALL;
  std::lock_guard lock(mutex_);
  if (lost_) return D3D_OK;  // as Direct3D: nothing drawn until the reset
  GlContext::Scope current(context_.get());
  if (!current) return D3DERR_INVALIDCALL;
  DeleteOrphanedNames();
  // glClear honours the write masks, and ApplyState may have left depth writes off.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  // 0xAARRGGBB unpacks to red, green, blue, alpha; 0xFF204080 gives about 0.125, 0.251, 0.502 and
  // 1.
  glClearColor(static_cast<float>((color >> 16) & 0xFF) / 255.0f, static_cast<float>((color >> 8) & 0xFF) / 255.0f,
               static_cast<float>(color & 0xFF) / 255.0f, static_cast<float>(color >> 24) / 255.0f);
  glClearDepth(std::clamp(z, 0.0f, 1.0f));
  const GLbitfield bits = ((flags & D3DCLEAR_TARGET) ? GL_COLOR_BUFFER_BIT : 0u) |
                          ((flags & D3DCLEAR_ZBUFFER) ? GL_DEPTH_BUFFER_BIT : 0u);
  if (count == 0) {
    glDisable(GL_SCISSOR_TEST);
    glClear(bits);
    return D3D_OK;
  }
  glEnable(GL_SCISSOR_TEST);
  for (DWORD i = 0; i < count; ++i) {
    // Rectangles are clipped to the back buffer, and empty ones are skipped. With height 480, rows
    // 10 to 110 become a scissor at y 370 that is 100 high.
    const LONG x1 = std::max<LONG>(rects[i].x1, 0), y1 = std::max<LONG>(rects[i].y1, 0);
    const LONG x2 = std::min<LONG>(rects[i].x2, static_cast<LONG>(width_));
    const LONG y2 = std::min<LONG>(rects[i].y2, static_cast<LONG>(height_));
    if (x2 <= x1 || y2 <= y1) continue;
    // Rows count from the top in Direct3D and from the bottom in OpenGL.
    glScissor(x1, static_cast<GLint>(height_) - y2, x2 - x1, y2 - y1);
    glClear(bits);
  }
  glDisable(GL_SCISSOR_TEST);
  return D3D_OK;
}

HRESULT GlDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData,
                                  UINT vertexStride) {
  // mutex_ stays held through Draw, so state cannot change between validation and drawing.
  std::lock_guard lock(mutex_);
  VertexLayout layout;
  UserPointerDraw draw;
  if (!Layout(state_->fvf, &layout) ||
      FAILED(CheckPrimitiveUP(type, primitiveCount, vertexData, vertexStride, layout.size, &draw)))
    return D3DERR_INVALIDCALL;
  return Draw(type, draw, vertexStride);
}

HRESULT GlDevice::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices,
                                         UINT primitiveCount, const void* indexData, D3DFORMAT indexFormat,
                                         const void* vertexData, UINT vertexStride) {
  std::lock_guard lock(mutex_);
  VertexLayout layout;
  UserPointerDraw draw;
  // OpenGL would read any vertex an index names: the check holds every one to the promised range.
  if (!Layout(state_->fvf, &layout) ||
      FAILED(CheckIndexedPrimitiveUP(type, minVertexIndex, numVertices, primitiveCount, indexData, indexFormat,
                                     vertexData, vertexStride, layout.size, &draw)))
    return D3DERR_INVALIDCALL;
  return Draw(type, draw, vertexStride);
}

// Called with mutex_ held. The scene check comes before the loss check, so drawing outside a scene
// fails even while lost.
HRESULT GlDevice::Draw(D3DPRIMITIVETYPE type, const UserPointerDraw& draw, UINT vertexStride) {
  if (!inScene_) return D3DERR_INVALIDCALL;
  if (lost_) return D3D_OK;  // as Direct3D: nothing drawn until the reset
  GlContext::Scope current(context_.get());
  if (!current) return D3DERR_INVALIDCALL;
  DeleteOrphanedNames();
  // Errors left from earlier calls are cleared first, so the check after drawing sees only this
  // draw's errors.
  TakeGlErrors();
  glBindBuffer(GL_ARRAY_BUFFER, gl_->vertexBuffer);
  // The vertex buffer must be bound before ApplyState: glVertexAttribPointer takes its offsets in
  // whichever array buffer is bound when it runs.
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(draw.vertexBytes), draw.vertices, GL_STREAM_DRAW);
  ApplyState(vertexStride);
  if (draw.indices) {
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gl_->indexBuffer);
    // indexCount is widened to size_t before multiplying by the index size.
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(std::size_t{draw.indexCount} * draw.indexSize),
                 draw.indices, GL_STREAM_DRAW);
    // The buffer starts at vertex firstVertex, which the indices count from 0.
    glDrawElementsBaseVertex(GlMode(type), static_cast<GLsizei>(draw.indexCount),
                             draw.indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, nullptr,
                             -static_cast<GLint>(draw.firstVertex));
  } else {
    // The whole uploaded range is drawn from its first vertex.
    glDrawArrays(GlMode(type), 0, static_cast<GLsizei>(draw.vertexCount));
  }
  // A call OpenGL refused drew nothing, and is not reported done.
  if (TakeGlErrors()) return D3DERR_INVALIDCALL;
  ++counters_.draws;
  return D3D_OK;
}

// Turns State into OpenGL calls at every draw. Attribute pointers must be set again each time
// because the vertex buffer was just refilled, but sampler parameters are sent only when
// samplerChanged is set.
void GlDevice::ApplyState(UINT vertexStride) {
  const State& s = *state_;
  const Gl& gl = *gl_;
  VertexLayout layout;
  Layout(s.fvf, &layout);

  glBindVertexArray(gl.vertexArray);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(vertexStride), nullptr);
  if (layout.diffuse >= 0) {
    glEnableVertexAttribArray(1);
    // D3DCOLOR bytes run B, G, R, A, which OpenGL reads directly with the BGRA size.
    glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, static_cast<GLsizei>(vertexStride),
                          reinterpret_cast<const void*>(static_cast<std::uintptr_t>(layout.diffuse)));
  } else {
    glDisableVertexAttribArray(1);
    // Without a diffuse part, every vertex reads white, so modulating by the diffuse colour leaves
    // the texel unchanged.
    glVertexAttrib4f(1, 1, 1, 1, 1);
  }
  if (layout.texCoord >= 0) {
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, layout.texCoordFloats, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(vertexStride),
                          reinterpret_cast<const void*>(static_cast<std::uintptr_t>(layout.texCoord)));
  } else {
    glDisableVertexAttribArray(2);
    // Without texture coordinates, every vertex samples at (0, 0).
    glVertexAttrib2f(2, 0, 0);
  }

  // Vertex times world, view and projection, as Direct3D applies them.
  const D3DXMATRIX wvp = Multiply(Multiply(s.world, s.view), s.projection);
  // Row vectors times row-major matrices equal column-major matrices times column vectors.
  glUniformMatrix4fv(gl.worldViewProjection, 1, GL_FALSE, &wvp.m[0][0]);
  glUniform3i(gl.colourStage, static_cast<GLint>(s.colourOp), static_cast<GLint>(s.colourArg1),
              static_cast<GLint>(s.colourArg2));
  glUniform3i(gl.alphaStage, static_cast<GLint>(s.alphaOp), static_cast<GLint>(s.alphaArg1),
              static_cast<GLint>(s.alphaArg2));
  const D3DCOLOR f = s.textureFactor;
  glUniform4f(gl.textureFactor, static_cast<float>((f >> 16) & 0xFF) / 255.0f,
              static_cast<float>((f >> 8) & 0xFF) / 255.0f, static_cast<float>(f & 0xFF) / 255.0f,
              static_cast<float>(f >> 24) / 255.0f);

  // Only stage 0 is drawn. A texture from another device's home, or one that is not a GlTexture,
  // draws as the white texture.
  GLuint name = gl.white;
  auto* texture = dynamic_cast<GlTexture*>(stages_[0]);
  if (texture && texture->Home() == home_.get()) name = texture->PrepareForDrawing(*home_);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, name);
  if (state_->samplerChanged) {
    const auto wrap = [](DWORD mode) {
      return mode == D3DTADDRESS_CLAMP    ? GL_CLAMP_TO_EDGE
             : mode == D3DTADDRESS_MIRROR ? GL_MIRRORED_REPEAT
                                          : GL_REPEAT;
    };
    glSamplerParameteri(gl.sampler, GL_TEXTURE_WRAP_S, wrap(s.addressU));
    glSamplerParameteri(gl.sampler, GL_TEXTURE_WRAP_T, wrap(s.addressV));
    glSamplerParameteri(gl.sampler, GL_TEXTURE_MAG_FILTER, s.magFilter == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(gl.sampler, GL_TEXTURE_MIN_FILTER, s.minFilter == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    state_->samplerChanged = false;
  }

  if (s.zEnable) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GlCompare(s.zFunction));
  } else {
    glDisable(GL_DEPTH_TEST);
  }
  glDepthMask(s.zWrite ? GL_TRUE : GL_FALSE);
  if (s.cull == D3DCULL_NONE) {
    glDisable(GL_CULL_FACE);
  } else {
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    // The picture is drawn upright in OpenGL's terms and flipped only on read-back, so the
    // winding OpenGL sees is the one seen on screen: D3DCULL_CCW culls what OpenGL calls
    // counter-clockwise.
    glFrontFace(s.cull == D3DCULL_CCW ? GL_CW : GL_CCW);
  }
  if (s.blend) {
    glEnable(GL_BLEND);
    glBlendFunc(GlBlend(s.sourceBlend), GlBlend(s.destinationBlend));
  } else {
    glDisable(GL_BLEND);
  }
}

// Windows and rectangles are not supported, so any non-null argument fails. The picture is kept in
// presented_ for PresentedPicture.
HRESULT GlDevice::Present(const RECT* source, const RECT* destination, void* window, const void* dirtyRegion) {
  if (source || destination || window || dirtyRegion) return D3DERR_INVALIDCALL;
  std::lock_guard lock(mutex_);
  if (lost_) return D3DERR_DEVICELOST;
  GlContext::Scope current(context_.get());
  if (!current) return D3DERR_INVALIDCALL;
  DeleteOrphanedNames();
  // Widened before multiplying; an 8192 x 8192 back buffer gives 67,108,864 pixels.
  std::vector<std::uint32_t> rows(std::size_t{width_} * height_);
  // BGRA bytes are 0xAARRGGBB values on a little-endian machine.
  glReadPixels(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_), GL_BGRA, GL_UNSIGNED_BYTE,
               rows.data());
  presented_.resize(rows.size());
  // OpenGL's rows run from the bottom, so with height 480, output row 0 takes read-back row 479.
  for (UINT y = 0; y < height_; ++y)
    std::memcpy(&presented_[std::size_t{y} * width_], &rows[std::size_t{height_ - 1 - y} * width_],
                std::size_t{width_} * 4);
  presentedWidth_ = width_;
  presentedHeight_ = height_;
  ++counters_.presents;
  return D3D_OK;
}

HRESULT GlDevice::TestCooperativeLevel() {
  std::lock_guard lock(mutex_);
  // Nothing keeps a headless device lost: it can be reset right away.
  return lost_ ? D3DERR_DEVICENOTRESET : D3D_OK;
}

// The context is always replaced, even on a working device. If no new one can be made, the device
// becomes lost and returns D3DERR_NOTAVAILABLE; TestCooperativeLevel then reports
// D3DERR_DEVICENOTRESET, so Reset can be tried again. State and bindings return to their defaults
// in both cases.
HRESULT GlDevice::Reset(D3DPRESENT_PARAMETERS* parameters) {
  if (!parameters || parameters->BackBufferWidth == 0 || parameters->BackBufferHeight == 0 ||
      parameters->BackBufferWidth > kMaxBackBufferSize || parameters->BackBufferHeight > kMaxBackBufferSize)
    return D3DERR_INVALIDCALL;
  IDirect3DBaseTexture8* unbound[kD3DMaxTextureStages] = {};
  HRESULT result = D3D_OK;
  {
    std::lock_guard lock(mutex_);
    DropContext();
    std::string error;
    if (!MakeContext(parameters->BackBufferWidth, parameters->BackBufferHeight, &error)) {
      lost_ = true;
      result = D3DERR_NOTAVAILABLE;
    }
    ResetState();
    std::copy(std::begin(stages_), std::end(stages_), unbound);
    std::fill(std::begin(stages_), std::end(stages_), nullptr);
  }
  // Released outside the lock, as in SetTexture.
  for (IDirect3DBaseTexture8* texture : unbound)
    if (texture) texture->Release();
  return result;
}

// lost_ is set before DropContext so that DropContext skips deleting objects. From then until a
// Reset, clears and draws return D3D_OK and draw nothing, and Present returns D3DERR_DEVICELOST.
void GlDevice::LoseDevice() {
  std::lock_guard lock(mutex_);
  if (lost_) return;
  lost_ = true;  // the GL objects die with the context, unfreed
  DropContext();
}

// Copies the last presented picture as rows from the top, with each pixel 0xAARRGGBB; before any
// Present it is empty and 0 x 0.
void GlDevice::PresentedPicture(std::vector<std::uint32_t>* pixels, UINT* width, UINT* height) const {
  std::lock_guard lock(mutex_);
  if (pixels) *pixels = presented_;
  if (width) *width = presentedWidth_;
  if (height) *height = presentedHeight_;
}

GlDeviceCounters GlDevice::Counters() const {
  std::lock_guard lock(mutex_);
  GlDeviceCounters counters = counters_;
  // levelUploads is an atomic in home_, counted outside mutex_, so it is read on its own here.
  counters.levelUploads = home_->levelUploads.load();
  return counters;
}
