/*
 * Checks the D3DX8 math helpers against hand-worked results: normalising, scaling, translation and
 * rotation matrices, transforming points and normals, inverting, building planes, and a look-at
 * view followed by a perspective projection. The matrices follow the row-vector convention, so a
 * product applies its left factor first and translation sits in the fourth row.
 */
#include "platform/d3dx/d3dx8_math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Compares two vectors one component at a time, each within the same tolerance, so any failure
// names the component that is off.
void ExpectNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float tolerance = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

}  // namespace

TEST(D3DXMath, NormalizeOfZeroIsZero) {
  // The output starts at 9s so the check shows that normalising a zero vector writes zeros rather
  // than leaving the output as it was.
  D3DXVECTOR3 zero(0, 0, 0), out(9, 9, 9);
  D3DXVec3Normalize(&out, &zero);
  EXPECT_EQ(out, D3DXVECTOR3(0, 0, 0));
  D3DXVECTOR3 v(3, 0, 4);
  D3DXVec3Normalize(&out, &v);
  // (3, 0, 4) has length 5, so each component divides by 5.
  ExpectNear(out, D3DXVECTOR3(0.6f, 0, 0.8f));
}

TEST(D3DXMath, RowVectorsTransformWithTranslationInFourthRow) {
  D3DXMATRIX scale, move, world;
  D3DXMatrixScaling(&scale, 2, 3, 4);
  D3DXMatrixTranslation(&move, 10, 20, 30);
  // Traced for (1,1,1): scaling gives (2,3,4), then the move adds (10,20,30) for (12,23,34); the
  // normal transform skips the fourth row and stops at (2,3,4).
  D3DXMatrixMultiply(&world, &scale, &move);  // scale first, then move
  D3DXVECTOR3 p(1, 1, 1), out;
  D3DXVec3TransformCoord(&out, &p, &world);
  ExpectNear(out, D3DXVECTOR3(12, 23, 34));
  D3DXVec3TransformNormal(&out, &p, &world);
  ExpectNear(out, D3DXVECTOR3(2, 3, 4));
}

TEST(D3DXMath, TransformCoordDividesByW) {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  // The point becomes (2,4,6) with w = 2, and dividing by w gives (1,2,3).
  m._44 = 2;
  D3DXVECTOR3 p(2, 4, 6), out;
  D3DXVec3TransformCoord(&out, &p, &m);
  ExpectNear(out, D3DXVECTOR3(1, 2, 3));
}

TEST(D3DXMath, RotationZTurnsXTowardsY) {
  D3DXMATRIX r;
  D3DXMatrixRotationZ(&r, 3.14159265f / 2);
  D3DXVECTOR3 x(1, 0, 0), out;
  D3DXVec3TransformCoord(&out, &x, &r);
  ExpectNear(out, D3DXVECTOR3(0, 1, 0));
}

TEST(D3DXMath, InverseUndoesTransformAndRefusesSingular) {
  D3DXMATRIX rot, move, world, inverse;
  D3DXMatrixRotationY(&rot, 0.7f);
  D3DXMatrixTranslation(&move, 1, -2, 5);
  D3DXMatrixMultiply(&world, &rot, &move);
  float det = 0;
  ASSERT_NE(D3DXMatrixInverse(&inverse, &det, &world), nullptr);
  // A rotation followed by a translation keeps volume, so the determinant is 1.
  EXPECT_NEAR(det, 1.0f, 1e-5f);
  D3DXVECTOR3 p(3, 4, 5), there, back;
  D3DXVec3TransformCoord(&there, &p, &world);
  D3DXVec3TransformCoord(&back, &there, &inverse);
  ExpectNear(back, p, 1e-4f);

  D3DXMATRIX flat;
  // A zero y scale flattens space onto a plane, so the matrix has no inverse.
  D3DXMatrixScaling(&flat, 1, 0, 1);
  D3DXMATRIX untouched;
  D3DXMatrixIdentity(&untouched);
  // On failure the output matrix must be left as it was, which the identity check confirms.
  EXPECT_EQ(D3DXMatrixInverse(&untouched, nullptr, &flat), nullptr);
  EXPECT_TRUE(D3DXMatrixIsIdentity(&untouched));
}

TEST(D3DXMath, PlaneFromPointsIsNormalisedAndCounterClockwise) {
  D3DXVECTOR3 a(0, 0, 2), b(1, 0, 2), c(0, 1, 2);
  D3DXPLANE p;
  D3DXPlaneFromPoints(&p, &a, &b, &c);
  // (b-a)×(c-a) = (1,0,0)×(0,1,0) = (0,0,1), so c = 1 and d = -(n·a) = -2; for a point at z = 7, 7
  // - 2 = 5.
  EXPECT_FLOAT_EQ(p.c, 1);
  EXPECT_FLOAT_EQ(p.d, -2);
  D3DXVECTOR3 above(5, 5, 7);
  EXPECT_FLOAT_EQ(D3DXPlaneDotCoord(&p, &above), 5);
}

// A point ahead of the eye lands in the middle of the picture at depth 0 on the near plane and
// 1 on the far one; a point to the right and above lands right and up.
TEST(D3DXMath, LookAtAndPerspectivePlacePointsInClipSpace) {
  const D3DXVECTOR3 eye{1, 2, 3}, at{1, 2, 13}, up{0, 1, 0};
  D3DXMATRIX view, projection, both;
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  // A quarter-turn field of view gives a y scale of 1, and aspect 2 halves it to 0.5 for x.
  D3DXMatrixPerspectiveFovLH(&projection, 1.5707964f, 2.0f, 1, 100);
  D3DXMatrixMultiply(&both, &view, &projection);
  const struct {
    D3DXVECTOR3 point, expected;
  } cases[] = {{{1, 2, 4}, {0, 0, 0}}, {{1, 2, 103}, {0, 0, 1}}, {{3, 4, 5}, {0.5f, 1, 0.5050505f}}};
  for (const auto& c : cases) {
    D3DXVECTOR3 got;
    D3DXVec3TransformCoord(&got, &c.point, &both);
    EXPECT_NEAR(got.x, c.expected.x, 1e-5f);
    EXPECT_NEAR(got.y, c.expected.y, 1e-5f);
    EXPECT_NEAR(got.z, c.expected.z, 1e-5f);
  }
}
