#pragma once
// A real game level for the demo's tests: a map from the zip archive of the Debian package
// openarena-081-maps, read from its BSP file (version 46) and written as OBJ with z up, as the
// game has it. Assimp has no reader for these maps.

#include <string>

// Reads maps/<name>.bsp from archive and writes its solid faces (polygons, triangle meshes and
// the control grids of curved patches) to obj, each triangle facing the side the map's normals
// give. False with a reason in error.
bool ConvertBspMap(const std::string& archive, const std::string& name, const std::string& obj, std::string* error);
