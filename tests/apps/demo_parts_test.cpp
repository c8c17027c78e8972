// The demo's own pieces where a fault would not show in its output: the rasteriser's depth
// order, the route giving up a waypoint it cannot reach, the built-in level facing the walker,
// the up-axis turn, the route planned over the ground, the walk watch and the output folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "apps/argb_canvas.h"
#include "apps/demo_scene.h"
#include "apps/ground_route.h"
#include "apps/level_geometry.h"
#include "apps/level_import.h"
#include "apps/output_folder.h"
#include "apps/playback_tally.h"
#include "apps/route_script.h"
#include "apps/walk_watch.h"

namespace {

constexpr std::uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kGreen = 0xFF00FF00, kBlack = 0xFF000000;

TEST(ArgbCanvas, NearerTrianglesWinWhateverTheOrder) {
  ArgbCanvas canvas(20, 20, kBlack);
  canvas.Triangle({0, 0, 1}, {20, 0, 1}, {0, 20, 1}, kRed);
  canvas.Triangle({20, 20, 0}, {0, 0, 0}, {20, 0, 0}, kBlue);  // nearer, wound the other way
  canvas.Triangle({0, 0, 2}, {20, 0, 2}, {20, 20, 2}, kGreen);  // farther: hidden
  EXPECT_EQ(canvas.At(15, 2), kBlue);   // in both
  EXPECT_EQ(canvas.At(2, 10), kRed);    // in the red one only
  EXPECT_EQ(canvas.At(18, 10), kBlue);  // in the blue and the green one
  EXPECT_EQ(canvas.At(5, 19), kBlack);  // in none
}

TEST(ArgbCanvas, DrawingOutsideThePictureIsClipped) {
  ArgbCanvas canvas(8, 8, kBlack);
  canvas.Triangle({-50, -50, 0}, {60, -50, 0}, {-50, 60, 0}, kRed);
  canvas.Line(-10, 4, 20, 4, kGreen, 3);
  canvas.Disc(100, 100, 5, kBlue);
  canvas.Text(6, 6, "A9", kBlue, 3);
  EXPECT_EQ(canvas.At(0, 0), kRed);
  EXPECT_EQ(canvas.At(7, 4), kGreen);
}

TEST(RouteScript, HeadsForEachWaypointAndGivesUpOneItCannotReach) {
  RouteScript route({{10, 0}, {10, 10}}, 0.5f, 0.25f, 1.0f);
  const D3DXVECTOR3 m = route.NextMovement({0, 3, 0});
  EXPECT_NEAR(m.x, 0.5f, 1e-6f);
  EXPECT_NEAR(m.z, 0, 1e-6f);
  EXPECT_EQ(m.y, -0.25f);
  // Held in place (a wall in the way): the waypoint is given up after a while, not forever.
  int frames = 0;
  while (route.CurrentWaypoint() == 0 && frames < 1000) {
    route.NextMovement({0, 3, 0});
    ++frames;
  }
  EXPECT_EQ(route.CurrentWaypoint(), 1);
  EXPECT_LT(frames, 100);
  const D3DXVECTOR3 next = route.NextMovement({10, 3, 0});
  EXPECT_NEAR(next.z, 0.5f, 1e-6f);
  // Past the last waypoint it keeps pushing towards it.
  route.NextMovement({10, 3, 9.5f});
  EXPECT_EQ(route.CurrentWaypoint(), 2);
  EXPECT_NEAR(route.NextMovement({10, 3, 8}).z, 0.5f, 1e-6f);
}

// The collision response ignores the back of a triangle: the floor must face up and every
// other face of the built-in level must face away from the solid it bounds, so that it faces
// the open middle of the room.
TEST(BuiltInLevel, TheFloorFacesUpAndThePerimeterWallsFaceIn) {
  const LevelDescription level = BuiltInLevel();
  ASSERT_EQ(level.objects.size(), 2u);
  int floor = 0, walls = 0;
  // A perimeter wall triangle lies in x = +-20 (axis 0) or z = +-20 (axis 2) and reaches a
  // corner of the room; the solids against the walls (platform, landing) do not.
  auto onPerimeter = [](const Triangle& t, int axis) {
    const int other = 2 - axis;
    return std::fabs(t.a[axis]) == 20 && t.a[axis] == t.b[axis] && t.b[axis] == t.c[axis] &&
           (std::fabs(t.a[other]) == 20 || std::fabs(t.b[other]) == 20 || std::fabs(t.c[other]) == 20);
  };
  for (const Triangle& t : level.objects[0].triangles) {
    D3DXVECTOR3 n = FaceNormal(t);
    D3DXVec3Normalize(&n, &n);
    if (t.a.y == 0 && t.b.y == 0 && t.c.y == 0 && std::fabs(t.a.x) == 20 && std::fabs(t.a.z) == 20) {
      EXPECT_GT(n.y, 0.99f);
      ++floor;
    }
    for (int axis : {0, 2})
      if (onPerimeter(t, axis)) {
        EXPECT_LT(n[axis] * t.a[axis], -0.99f * 20);  // straight towards the middle
        ++walls;
      }
  }
  EXPECT_EQ(floor, 2);
  EXPECT_EQ(walls, 8);
}

// Each up axis is turned onto +y by a proper rotation, so faces keep their winding (the
// response ignores the back of a triangle).
TEST(TurnUpToY, EachAxisAndSignTurnsOntoYWithoutMirroring) {
  const D3DXVECTOR3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int axis = 0; axis < 3; ++axis)
    for (int sign : {1, -1}) {
      const UpAxis up{axis, sign};
      SCOPED_TRACE(UpAxisName(up));
      const D3DXVECTOR3 turned = TurnUpToY(axes[axis] * static_cast<float>(sign), up);
      EXPECT_EQ(turned, D3DXVECTOR3(0, 1, 0));
      D3DXVECTOR3 x = TurnUpToY(axes[0], up), y = TurnUpToY(axes[1], up), z = TurnUpToY(axes[2], up), cross;
      D3DXVec3Cross(&cross, &x, &y);
      EXPECT_EQ(cross, z);
    }
}

TEST(TreeDepthForTriangles, FollowsTheLevelSize) {
  const std::pair<std::size_t, int> cases[] = {{12, 8}, {16384, 8}, {32768, 12}, {65536, 16}, {1260000, 16}};
  for (const auto& [triangles, depth] : cases) EXPECT_EQ(TreeDepthForTriangles(triangles), depth) << triangles;
}

// A floor of 20 x 20 around a pit 10 deep, with a box 3 high standing on it: the route must
// stay on the floor, neither over the pit nor onto the box.
class GroundRouteTest : public testing::Test {
 protected:
  void SetUp() override {
    std::vector<Triangle> triangles;
    MeshBuilder mesh(triangles);
    const D3DXVECTOR3 above{0, 100, 0};
    mesh.QuadFacing({-10, 0, -10}, {10, 0, -10}, {10, 0, -3}, {-10, 0, -3}, above);
    mesh.QuadFacing({-10, 0, 3}, {10, 0, 3}, {10, 0, 10}, {-10, 0, 10}, above);
    mesh.QuadFacing({-10, 0, -3}, {-3, 0, -3}, {-3, 0, 3}, {-10, 0, 3}, above);
    mesh.QuadFacing({3, 0, -3}, {10, 0, -3}, {10, 0, 3}, {3, 0, 3}, above);
    mesh.QuadFacing({-3, -10, -3}, {3, -10, -3}, {3, -10, 3}, {-3, -10, 3}, above);
    mesh.Box({5.5f, 0, 5.5f}, {9.3f, 3, 9.3f});
    level_ = DescribeImportedLevel(std::move(triangles), "pit");
    ASSERT_TRUE(BuildScene(engine_, level_, &scene_, &error_)) << error_;
  }

  HxEngine engine_;
  LevelDescription level_;
  DemoScene scene_;
  std::string error_;
};

TEST_F(GroundRouteTest, TheRouteStaysOnTheFloorItStartsAbove) {
  GroundReport report;
  ASSERT_TRUE(PlanGroundRoute(scene_.collisionObjects, &level_, &report, &error_)) << error_;
  ASSERT_GE(level_.route.size(), 2u);
  EXPECT_LT(report.reachable, report.standingPoints);  // the pit's floor and the box's top are apart
  EXPECT_GT(level_.start.y, 0);
  auto groundAt = [&](float x, float z) {
    D3DXVECTOR3 ground{0, -1000, 0};
    GroundBelow(scene_.collisionObjects, {x, 50, z}, 100, &ground);
    return ground.y;
  };
  EXPECT_NEAR(groundAt(level_.start.x, level_.start.z), 0, 1e-4f);
  Waypoint from{level_.start.x, level_.start.z};
  for (const Waypoint& to : level_.route) {
    for (int i = 0; i <= 50; ++i) {
      const float t = i / 50.0f, x = from.x + t * (to.x - from.x), z = from.z + t * (to.z - from.z);
      ASSERT_NEAR(groundAt(x, z), 0, 1e-4f) << "at " << x << ", " << z;
    }
    from = to;
  }
}

TEST(GroundRoute, ALevelWithoutUpwardSurfacesIsRefused) {
  std::vector<Triangle> triangles;
  MeshBuilder(triangles).QuadFacing({-10, 0, -10}, {10, 0, -10}, {10, 0, 10}, {-10, 0, 10}, {0, -100, 0});
  LevelDescription level = DescribeImportedLevel(std::move(triangles), "ceiling");
  HxEngine engine;
  DemoScene scene;
  std::string error;
  ASSERT_TRUE(BuildScene(engine, level, &scene, &error)) << error;
  GroundReport report;
  EXPECT_FALSE(PlanGroundRoute(scene.collisionObjects, &level, &report, &error));
  EXPECT_NE(error.find("no surface"), std::string::npos) << error;
}

TEST(WalkWatch, LeavingTheBoundsEndsTheWalkAtThatFrame) {
  WalkWatch watch({0, 0, 0}, {10, 5, 10}, {0.5f, 0.5f, 0.5f}, 0.1f);
  EXPECT_TRUE(watch.Observe({5, 1, 5}, true, true));
  EXPECT_TRUE(watch.Observe({10.9f, 1, 5}, true, true));
  EXPECT_FALSE(watch.Observe({11.1f, 1, 5}, false, true));
  EXPECT_EQ(watch.LeftAtFrame(), 3);
  EXPECT_NE(watch.HowItLeft().find("bounds"), std::string::npos);
  EXPECT_FALSE(watch.Observe({5, 1, 5}, true, true));  // it stays left
}

TEST(WalkWatch, AFallLongerThanTheLevelIsTallEndsTheWalk) {
  // A wide margin: the fall alone must end it, measured from the last contact, and from no
  // higher than standing on the top (the start is above it).
  WalkWatch watch({0, 0, 0}, {10, 5, 10}, {50, 1, 50}, 0.1f);
  EXPECT_TRUE(watch.Observe({5, 20, 5}, false, true));
  EXPECT_TRUE(watch.Observe({5, 1.5f, 5}, false, true));
  EXPECT_TRUE(watch.Observe({5, 4, 5}, true, true));
  EXPECT_TRUE(watch.Observe({5, -0.9f, 5}, false, true));
  EXPECT_TRUE(watch.Observe({5, -3, 5}, true, true));  // landed: the fall starts again here
  EXPECT_TRUE(watch.Observe({5, -7.9f, 5}, false, true));
  EXPECT_FALSE(watch.Observe({5, -8.1f, 5}, false, true));
  EXPECT_EQ(watch.LeftAtFrame(), 7);
  EXPECT_NE(watch.HowItLeft().find("fell"), std::string::npos);
}

TEST(WalkWatch, StallsAreCountedWhileTheRouteLeadsOnOnly) {
  WalkWatch watch({0, 0, 0}, {100, 5, 100}, {0.5f, 0.5f, 0.5f}, 0.1f);
  float x = 1;
  for (int f = 1; f <= 100; ++f) watch.Observe({x += 0.1f, 1, 1}, true, true);     // walking
  for (int f = 101; f <= 250; ++f) watch.Observe({x += 0.0005f, 1, 1}, true, true);  // held by a wall
  for (int f = 251; f <= 300; ++f) watch.Observe({x += 0.1f, 1, 1}, true, true);
  for (int f = 301; f <= 400; ++f) watch.Observe({x += f <= 350 ? 0.1f : -0.1f, 1, 1}, true, true);  // turns back
  for (int f = 401; f <= 500; ++f) watch.Observe({x, 1, 1}, true, false);  // the route's end
  ASSERT_EQ(watch.Stalls().size(), 1u);
  EXPECT_NEAR(watch.Stalls()[0].first, 101, 2);
  EXPECT_NEAR(watch.Stalls()[0].last, 250, 2);
  EXPECT_NEAR(watch.PathLength(), 0.1 * 249 + 0.0005 * 150, 1e-3);
}

TEST(OutputFolder, IsMadeOnlyWhenReadyAndLosesOnlyTheDemosOldFiles) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("corvane-output-folder-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  OutputFolder out((folder / "out").string());
  EXPECT_FALSE(fs::exists(folder / "out"));
  fs::create_directories(folder / "out" / "cache" / "movies");
  const char* gone[] = {"path.png", "demo.cvapp", "texture-000.png", "texture-1234.png", "cache/movies/old.webm"};
  const char* kept[] = {"notes.txt", "texture-a.png", "texture-.png", "clip.avi", "mine.png", "cache/movies/in.avi"};
  for (const char* name : gone) std::ofstream(folder / "out" / name) << "x";
  for (const char* name : kept) std::ofstream(folder / "out" / name) << "x";
  out.Keep((folder / "out" / "cache" / "movies" / "in.avi").string());  // the run's own input
  std::string error;
  ASSERT_TRUE(out.Ready(&error)) << error;
  for (const char* name : gone) EXPECT_FALSE(fs::exists(folder / "out" / name)) << name;
  for (const char* name : kept) EXPECT_TRUE(fs::exists(folder / "out" / name)) << name;
  fs::remove_all(folder);
}

}  // namespace

namespace {

TEST(PlaybackTally, CountsTheMediaTimePlayedAcrossLoopsAndSaysWhenPicturesWereMissing) {
  PlaybackTally tally(60);
  const struct {
    double position;
    bool playing;
  } frames[] = {{0, true},    {1000, true}, {3900, true},  // 3.9 s
                {100, true},                              // looped over a 4 s range: 0.2 s
                {600, false}, {700, false},               // paused: moved by a seek, not played
                {800, true}};                             // 0.1 s
  for (const auto& f : frames) tally.Observe(f.position, 4000, f.playing);
  EXPECT_DOUBLE_EQ(4.2, tally.MediaSecondsPlayed());
  EXPECT_EQ(253, tally.PicturesHeld());

  const VideoRendererTotals totals{240, 12, 125'000};
  EXPECT_EQ("251 of 253 pictures shown (4.2 s of media), 12 dropped late, largest lag 12.5 ms",
            PlaybackLine(tally, 251, totals));
  EXPECT_NE(std::string::npos, PlaybackLine(tally, 250, totals).find("DID NOT KEEP UP"));
  EXPECT_EQ(-1, PlaybackTally(0).PicturesHeld()) << "a live source has no count of pictures";
}

}  // namespace
