/*
 * Builds all geometry once in the constructor, then draws a third-person view of the walk each
 * frame. The constructor colours every level triangle from its world-space normal, measures the
 * level's bounds, builds a shaded unit sphere and places a 16:9 screen quad at the far end.
 * DrawFrame eases the heading, then runs SetCamera, DrawLevel, DrawEllipsoid and DrawScreen in
 * that order: DrawScreen reads the view-projection matrix SetCamera stores to measure how much of
 * the picture the screen covers. Three segment queries follow, drawn in the texture factor's
 * colour, and the frame is presented.
 */
#include "apps/walk_renderer.h"

#include <algorithm>
#include <cmath>

#include "media_texture/kv_dx8_media_texture.h"

namespace {

constexpr float kPi = 3.14159265f;
const D3DXVECTOR3 kLight = [] {
  D3DXVECTOR3 l{0.35f, 1.0f, -0.45f};
  D3DXVec3Normalize(&l, &l);
  return l;
}();

D3DCOLOR Shade(D3DXVECTOR3 base, float light) {
  // Clamps the lit value to 0..1 and rounds to a byte: base 0.55 under full light gives 0.55 × 255
  // + 0.5 = 140.75, so 140.
  const auto channel = [&](float c) { return static_cast<DWORD>(std::clamp(c * light, 0.0f, 1.0f) * 255.0f + 0.5f); };
  return D3DCOLOR_XRGB(channel(base.x), channel(base.y), channel(base.z));
}

// Ambient plus a directional light from either side, so that imported levels, whatever their
// winding, are lit on the side seen.
float Lighting(const D3DXVECTOR3& normal) { return 0.4f + 0.6f * std::fabs(D3DXVec3Dot(&normal, &kLight)); }

D3DXMATRIX Identity() {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  return m;
}

}  // namespace

WalkRenderer::WalkRenderer(GlDevice* device, DemoScene& scene, const LevelDescription& level,
                           const DebugLines& lines, UINT width, UINT height)
    : device_(device),
      scene_(scene),
      lines_(lines),
      radius_(level.radius),
      aspect_(static_cast<float>(width) / static_cast<float>(std::max(height, 1u))) {
  // Bounds start inverted so the first object's box replaces them; a level without objects is set
  // to the origin below.
  D3DXVECTOR3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
  for (std::size_t i = 0; i < level.objects.size(); ++i) {
    const LevelObject& object = level.objects[i];
    D3DXVECTOR3 objectLo, objectHi;
    WorldBounds(object, &objectLo, &objectHi);
    for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], objectLo[k]), hi[k] = std::max(hi[k], objectHi[k]);
    // Floors green-grey, walls sand, further objects wood.
    ShadedObject shaded{object.world, {}};
    for (const Triangle& t : object.triangles) {
      D3DXVECTOR3 normal = FaceNormal(t), worldNormal;
      // The normal is taken into world space, where floors face up, and renormalised because the
      // world matrix may scale; the vertices themselves stay in object space for DrawLevel's world
      // transform.
      D3DXVec3TransformNormal(&worldNormal, &normal, &object.world);
      D3DXVec3Normalize(&worldNormal, &worldNormal);
      // A normal within about 45 degrees of vertical, up or down, marks a floor.
      const bool floor = std::fabs(worldNormal.y) > 0.7f;
      // Only the first object is split into floor and wall; every later object is wood whatever
      // its normal.
      const D3DXVECTOR3 base = i > 0 ? D3DXVECTOR3{0.72f, 0.50f, 0.30f}
                               : floor ? D3DXVECTOR3{0.55f, 0.62f, 0.52f}
                                       : D3DXVECTOR3{0.85f, 0.78f, 0.62f};
      const D3DCOLOR colour = Shade(base, Lighting(worldNormal));
      for (const D3DXVECTOR3& p : {t.a, t.b, t.c}) shaded.vertices.push_back({p.x, p.y, p.z, colour});
    }
    objects_.push_back(std::move(shaded));
  }
  if (level.objects.empty()) lo = hi = {0, 0, 0};
  levelSize_ = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z, 1.0f});

  // The unit sphere, scaled to the ellipsoid when drawn; shaded per vertex.
  constexpr int kRings = 12, kSegments = 20;
  const auto point = [](int ring, int segment) {
    // theta runs from the top pole (0) to the bottom (π); ring + 1 reaches kRings, the bottom
    // pole, and segment + 1 reaches kSegments, which wraps to phi 0.
    const float theta = kPi * static_cast<float>(ring) / kRings, phi = 2 * kPi * static_cast<float>(segment) / kSegments;
    return D3DXVECTOR3{std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
  };
  for (int ring = 0; ring < kRings; ++ring)
    for (int segment = 0; segment < kSegments; ++segment) {
      const D3DXVECTOR3 a = point(ring, segment), b = point(ring, segment + 1), c = point(ring + 1, segment + 1),
                        d = point(ring + 1, segment);
      // Each cell becomes triangles a-b-c and a-c-d, 12 × 20 × 6 = 1440 vertices; on a unit sphere
      // the point is its own normal, so the shade needs nothing else.
      for (const D3DXVECTOR3& p : {a, b, c, a, c, d})
        sphere_.push_back({p.x, p.y, p.z, Shade({0.95f, 0.45f, 0.15f}, 0.35f + 0.65f * std::max(0.0f, D3DXVec3Dot(&p, &kLight)))});
    }

  // The screen stands at the far end of the level (largest z), facing back along it, 16:9.
  const float across = 0.35f * std::max(hi.x - lo.x, 1e-3f), tall = across * 9 / 16;
  // Centred across, raised a quarter of its height above the lowest point and set in by 2% of the
  // level size: a level 20 wide gets a screen 7 wide and 3.9375 tall.
  const float cx = 0.5f * (lo.x + hi.x), bottom = lo.y + 0.25f * tall, z = hi.z - 0.02f * levelSize_;
  // Strip order top-left, top-right, bottom-left, bottom-right, with v = 0 at the top, makes the
  // two triangles DrawScreen draws.
  screen_[0] = {cx - across / 2, bottom + tall, z, 0, 0};
  screen_[1] = {cx + across / 2, bottom + tall, z, 1, 0};
  screen_[2] = {cx - across / 2, bottom, z, 0, 1};
  screen_[3] = {cx + across / 2, bottom, z, 1, 1};
}

void WalkRenderer::SetCamera(const D3DXVECTOR3& position) {
  // The eye sits 7 vertical radii behind and 3 above, looking at a point 2 radii ahead: with
  // radius 0.5 that is 3.5 back and 1.5 up. The product of both matrices is kept for DrawScreen.
  const float back = 7 * radius_.y, up = 3 * radius_.y;
  const D3DXVECTOR3 eye = position - heading_ * back + D3DXVECTOR3{0, up, 0};
  const D3DXVECTOR3 at = position + heading_ * (2 * radius_.y) + D3DXVECTOR3{0, 0.3f * radius_.y, 0};
  const D3DXVECTOR3 upward{0, 1, 0};
  D3DXMATRIX view, projection;
  D3DXMatrixLookAtLH(&view, &eye, &at, &upward);
  D3DXMatrixPerspectiveFovLH(&projection, kPi / 3, aspect_, 0.05f * radius_.y, 3 * levelSize_);
  device_->SetTransform(D3DTS_VIEW, &view);
  device_->SetTransform(D3DTS_PROJECTION, &projection);
  D3DXMatrixMultiply(&viewProjection_, &view, &projection);
}

void WalkRenderer::DrawLevel() {
  device_->SetTexture(0, nullptr);
  device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device_->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  for (const ShadedObject& object : objects_) {
    if (object.vertices.empty()) continue;
    device_->SetTransform(D3DTS_WORLD, &object.world);
    device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(object.vertices.size() / 3), object.vertices.data(),
                             sizeof(Vertex));
  }
}

void WalkRenderer::DrawEllipsoid(const D3DXVECTOR3& position) {
  D3DXMATRIX scale, move, world;
  D3DXMatrixScaling(&scale, radius_.x, radius_.y, radius_.z);
  D3DXMatrixTranslation(&move, position.x, position.y, position.z);
  D3DXMatrixMultiply(&world, &scale, &move);
  device_->SetTransform(D3DTS_WORLD, &world);
  device_->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(sphere_.size() / 3), sphere_.data(), sizeof(Vertex));
}

void WalkRenderer::DrawScreen() {
  // Binding is what plays the media: the channel copies a new frame in when one is ready.
  if (scene_.media) {
    scene_.media->SetTexture(0);
  } else {
    device_->SetTexture(0, nullptr);
  }
  const D3DXMATRIX identity = Identity();
  device_->SetTransform(D3DTS_WORLD, &identity);
  device_->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
  device_->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
  device_->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
  device_->SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
  device_->SetVertexShader(D3DFVF_XYZ | D3DFVF_TEX1);
  device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, screen_, sizeof(ScreenVertex));
  device_->SetTexture(0, nullptr);

  // The share of the picture inside the screen's projected corners, all in front of the eye.
  float lo[2] = {1, 1}, hi[2] = {-1, -1};
  bool whole = true;
  screenShare_ = 0;
  for (const ScreenVertex& corner : screen_) {
    const float x = corner.x, y = corner.y, z = corner.z;
    const D3DXMATRIX& m = viewProjection_;
    // Row vector times the matrix; a corner at or behind the eye (w ≤ 0) ends the measure with a
    // share of 0.
    const float w = x * m._14 + y * m._24 + z * m._34 + m._44;
    if (w <= 0) return;
    const float px = (x * m._11 + y * m._21 + z * m._31 + m._41) / w, py = (x * m._12 + y * m._22 + z * m._32 + m._42) / w;
    whole = whole && std::fabs(px) <= 1 && std::fabs(py) <= 1;
    lo[0] = std::min(lo[0], std::clamp(px, -1.0f, 1.0f)), hi[0] = std::max(hi[0], std::clamp(px, -1.0f, 1.0f));
    lo[1] = std::min(lo[1], std::clamp(py, -1.0f, 1.0f)), hi[1] = std::max(hi[1], std::clamp(py, -1.0f, 1.0f));
  }
  // The clamped box's area over the 2 × 2 view: corners spanning x -0.5..0.5 and y -0.25..0.25
  // give 1 × 0.5 / 4 = 0.125.
  screenShare_ = std::max(0.0f, hi[0] - lo[0]) * std::max(0.0f, hi[1] - lo[1]) / 4;
  screenWhole_ = whole;
}

// One segment query against every collision object, nearest hit kept; the segment is drawn by
// the collision object that answered (or the first one on a miss) up to the hit, yellow for
// a hit and pale blue for a miss.
void WalkRenderer::QueryAndDrawSegment(const D3DXVECTOR3& from, const D3DXVECTOR3& along) {
  if (scene_.collisionObjects.empty()) return;
  ++queries_;
  Kv_DX8_CollisionObject* answered = scene_.collisionObjects.front();
  D3DXVECTOR3 to = from + along;
  float nearest = -1;
  for (Kv_DX8_CollisionObject* object : scene_.collisionObjects) {
    D3DXVECTOR3 hit, normal;
    const float distance = object->GetRayCollision(from, along, &hit, &normal, true);
    // A negative distance is a miss; equal distances keep the earlier object.
    if (distance >= 0 && (nearest < 0 || distance < nearest)) nearest = distance, answered = object, to = hit;
  }
  if (nearest >= 0) ++hits_;
  // DrawLine takes the segment in the object's own space.
  const D3DXMATRIX world = answered->GetObjectWorld();
  D3DXMATRIX inverse;
  // A singular world matrix leaves the segment undrawn, though the query and any hit are already
  // counted.
  if (!D3DXMatrixInverse(&inverse, nullptr, &world)) return;
  D3DXVECTOR3 a, b;
  D3DXVec3TransformCoord(&a, &from, &inverse);
  D3DXVec3TransformCoord(&b, &to, &inverse);
  device_->SetRenderState(D3DRS_TEXTUREFACTOR, nearest >= 0 ? D3DCOLOR_XRGB(255, 230, 40) : D3DCOLOR_XRGB(150, 200, 255));
  lines_.Draw(answered, a, b);
}

bool WalkRenderer::DrawFrame(const D3DXVECTOR3& position, const D3DXVECTOR3& heading) {
  D3DXVECTOR3 flat{heading.x, 0, heading.z};
  if (D3DXVec3Length(&flat) > 1e-4f) {
    D3DXVec3Normalize(&flat, &flat);
    // Eased, so that the camera swings round corners instead of jumping.
    heading_ = heading_ * 0.85f + flat * 0.15f;
    D3DXVec3Normalize(&heading_, &heading_);
  }
  if (device_->BeginScene() != D3D_OK) return false;
  device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(120, 160, 210), 1, 0);
  device_->SetRenderState(D3DRS_LIGHTING, FALSE);
  // Must precede DrawScreen, which projects with the matrix set here.
  SetCamera(position);
  DrawLevel();
  DrawEllipsoid(position);
  DrawScreen();

  // The lines take their colour from the texture factor.
  device_->SetTexture(0, nullptr);
  device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
  // Straight down, and ahead to either side, where the camera behind sees them.
  const D3DXVECTOR3 side{heading_.z, 0, -heading_.x};
  QueryAndDrawSegment(position, {0, -4 * radius_.y, 0});
  QueryAndDrawSegment(position, (heading_ + side * 0.6f) * (8 * radius_.x) + D3DXVECTOR3{0, -0.5f * radius_.y, 0});
  QueryAndDrawSegment(position, (heading_ - side * 0.6f) * (8 * radius_.x) + D3DXVECTOR3{0, -0.5f * radius_.y, 0});
  device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device_->EndScene();
  return device_->Present(nullptr, nullptr, nullptr, nullptr) == D3D_OK;
}

const std::vector<std::uint32_t>& WalkRenderer::Picture(UINT* width, UINT* height) {
  device_->PresentedPicture(&picture_, width, height);
  return picture_;
}
