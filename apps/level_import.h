#pragma once
// A level read from a mesh file with Assimp: every mesh of the scene, with its node transforms
// applied, as one list of triangles turned so that the level's up axis is +y.
//
// Assimp runs in a child process: some files make it abort or crash inside its post-processing,
// and the demo must still end with one line naming the problem.

#include <string>
#include <vector>

#include "apps/level_geometry.h"

// An up axis: 0 x, 1 y, 2 z, and its sign.
struct UpAxis {
  int axis = 1;
  int sign = 1;
};

// "y", "-z", ...
std::string UpAxisName(const UpAxis& up);

struct ImportedLevel {
  std::vector<Triangle> triangles;  // with up turned to +y
  UpAxis up;                        // the axis that was turned to +y
  bool upFromFile = false;          // the file named it (Assimp's "UpAxis" metadata)
  double seconds = 0;               // import time, wall clock
};

// Reads file; upGiven (when not null) is the up axis when the file names none. False with a
// one-line reason in error when the file is missing, a directory, unreadable, not a mesh Assimp
// knows, holds no triangle, or the importer failed in any way or took longer than limitSeconds.
bool ImportLevel(const std::string& file, const UpAxis* upGiven, double limitSeconds, ImportedLevel* level,
                 std::string* error);

// The rotation that turns up to +y (a proper rotation: faces keep their winding).
D3DXVECTOR3 TurnUpToY(const D3DXVECTOR3& v, const UpAxis& up);
