#pragma once
// Component-wise vector expectation for the collision core's tests.

#include <gtest/gtest.h>

#include "platform/d3dx/d3dx8_math.h"

inline void ExpectVector(const D3DXVECTOR3& expected, const D3DXVECTOR3& actual, float tolerance = 0) {
  EXPECT_NEAR(expected.x, actual.x, tolerance);
  EXPECT_NEAR(expected.y, actual.y, tolerance);
  EXPECT_NEAR(expected.z, actual.z, tolerance);
}
