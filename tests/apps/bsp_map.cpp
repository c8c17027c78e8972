/*
 * Reads a version 46 BSP map from a zip archive and writes its solid geometry as a Wavefront OBJ
 * file. ReadZipMember finds the member through the end-of-directory record and the central
 * directory, then copies it stored or inflates it with zlib. ConvertBspMap reads the lump
 * directory, writes every vertex as a "v" line, and writes each triangle of polygon, mesh and
 * patch faces as an "f" line with 1-based indices, wound to agree with a normal. The readers take
 * the host's byte order and return zero when the bytes run past the end.
 */
#include "tests/apps/bsp_map.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

std::uint32_t U32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  // When four bytes do not fit, the result stays 0.
  if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
  return v;
}
std::uint16_t U16(const std::string& b, std::size_t at) {
  std::uint16_t v = 0;
  if (at + 2 <= b.size()) std::memcpy(&v, b.data() + at, 2);
  return v;
}
float F32(const std::string& b, std::size_t at) {
  float v = 0;
  if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
  return v;
}

// One stored or deflated member of a zip archive, found through its central directory.
bool ReadZipMember(const std::string& zip, const std::string& name, std::string* data, std::string* error) {
  // The end-of-directory record lies within the last 64 KiB (its comment) of the archive.
  std::size_t end = std::string::npos;
  if (zip.size() >= 22) {
    // 65,557 is the 22-byte record plus the largest 65,535-byte comment. For a 100,000-byte
    // archive, the scan runs from 99,978 down to 34,443.
    const std::size_t lowest = zip.size() > 65557 ? zip.size() - 65557 : 0;
    // Scanning backwards finds the last signature first; the explicit break at lowest stops the
    // unsigned index from wrapping below zero.
    for (std::size_t at = zip.size() - 22; end == std::string::npos; --at) {
      if (U32(zip, at) == 0x06054b50) end = at;
      if (at == lowest) break;
    }
  }
  if (end == std::string::npos) return *error = "not a zip archive", false;
  // The entry count and the directory's start offset are read from the end record.
  const std::uint16_t entries = U16(zip, end + 10);
  std::size_t at = U32(zip, end + 16);
  // The walk also stops early at an entry that lacks the directory signature.
  for (int i = 0; i < entries && U32(zip, at) == 0x02014b50; ++i) {
    const std::uint16_t method = U16(zip, at + 10), nameLength = U16(zip, at + 28), extra = U16(zip, at + 30),
                        comment = U16(zip, at + 32);
    const std::uint32_t packed = U32(zip, at + 20), size = U32(zip, at + 24), local = U32(zip, at + 42);
    if (zip.compare(at + 46, nameLength, name) == 0 && nameLength == name.size()) {
      // The local header carries its own name and extra lengths, which may differ from the central
      // entry's, so the data start is taken from it.
      const std::size_t start = local + 30 + U16(zip, local + 26) + U16(zip, local + 28);
      if (U32(zip, local) != 0x04034b50 || start + packed > zip.size()) return *error = "damaged archive", false;
      if (method == 0) return *data = zip.substr(start, size), true;
      if (method != 8) return *error = "unknown compression", false;
      data->assign(size, '\0');
      z_stream z{};
      // Negative window bits select raw deflate without a zlib header, as zip stores it.
      if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return *error = "no inflater", false;
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zip.data() + start));
      z.avail_in = packed;
      z.next_out = reinterpret_cast<Bytef*>(data->data());
      z.avail_out = size;
      // The whole input and output are given at once, so one Z_FINISH call must reach the stream
      // end and fill exactly size bytes.
      const int result = inflate(&z, Z_FINISH);
      inflateEnd(&z);
      if (result != Z_STREAM_END || z.total_out != size) return *error = "cannot inflate " + name, false;
      return true;
    }
    // Each entry is 46 fixed bytes followed by its name, extra field and comment.
    at += 46 + nameLength + extra + comment;
  }
  return *error = name + " is not in the archive", false;
}

struct Vec {
  float x, y, z;
};

}  // namespace

bool ConvertBspMap(const std::string& archive, const std::string& name, const std::string& obj, std::string* error) {
  std::ifstream in(archive, std::ios::binary);
  if (!in) return *error = "cannot read " + archive, false;
  std::stringstream whole;
  whole << in.rdbuf();
  std::string bsp;
  if (!ReadZipMember(whole.str(), "maps/" + name + ".bsp", &bsp, error)) return false;
  if (bsp.compare(0, 4, "IBSP") != 0 || U32(bsp, 4) != 46) return *error = "not a version 46 BSP file", false;
  // The directory: 17 lumps of offset and length.
  auto lump = [&](int i, std::size_t record, std::size_t* count) {
    // Directory entries are 8 bytes from offset 8, offset then length: lump 10 is read at 88 and
    // 92.
    const std::size_t offset = U32(bsp, 8 + 8 * i), length = U32(bsp, 12 + 8 * i);
    *count = offset + length <= bsp.size() ? length / record : 0;
    return offset;
  };
  std::size_t shaders, vertices, indices, faces;
  const std::size_t shaderAt = lump(1, 72, &shaders), vertexAt = lump(10, 44, &vertices),
                    indexAt = lump(11, 4, &indices), faceAt = lump(13, 104, &faces);
  auto vertex = [&](std::size_t i) {
    const std::size_t at = vertexAt + 44 * i;
    return Vec{F32(bsp, at), F32(bsp, at + 4), F32(bsp, at + 8)};
  };
  auto vertexNormal = [&](std::size_t i) {
    const std::size_t at = vertexAt + 44 * i + 28;
    return Vec{F32(bsp, at), F32(bsp, at + 4), F32(bsp, at + 8)};
  };

  std::ofstream out(obj);
  if (!out) return *error = "cannot write " + obj, false;
  // Every vertex is written, so an OBJ index is the BSP vertex index plus one.
  for (std::size_t i = 0; i < vertices; ++i) {
    const Vec v = vertex(i);
    out << "v " << v.x << ' ' << v.y << ' ' << v.z << '\n';
  }
  // Water, slime, lava and fog are not walls; neither are faces drawn without a shader.
  constexpr std::uint32_t kNotSolid = 0x8 | 0x10 | 0x20 | 0x40;
  auto emit = [&](std::size_t a, std::size_t b, std::size_t c, const Vec& facing) {
    // A triangle with any vertex index out of range is skipped.
    if (a >= vertices || b >= vertices || c >= vertices) return;
    const Vec p = vertex(a), q = vertex(b), r = vertex(c);
    const Vec u{q.x - p.x, q.y - p.y, q.z - p.z}, w{r.x - p.x, r.y - p.y, r.z - p.z};
    // The cross product of two edges gives the winding's normal. When it points against facing, as
    // when the dot product is -3, swapping b and c reverses the winding.
    const Vec n{u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
    if (n.x * facing.x + n.y * facing.y + n.z * facing.z < 0) std::swap(b, c);
    out << "f " << a + 1 << ' ' << b + 1 << ' ' << c + 1 << '\n';
  };
  for (std::size_t f = 0; f < faces; ++f) {
    const std::size_t at = faceAt + 104 * f;
    const std::uint32_t shader = U32(bsp, at), type = U32(bsp, at + 8), first = U32(bsp, at + 12),
                        count = U32(bsp, at + 16), firstIndex = U32(bsp, at + 20), indexCount = U32(bsp, at + 24);
    // Faces are skipped when their shader index is out of range or the shader's flags at byte 68
    // have any kNotSolid bit.
    if (shader >= shaders || (U32(bsp, shaderAt + 72 * shader + 68) & kNotSolid)) continue;
    const Vec normal{F32(bsp, at + 84), F32(bsp, at + 88), F32(bsp, at + 92)};
    if (type == 1 || type == 3) {  // polygon, triangle mesh
      // Indices come in threes, relative to the face's first vertex.
      for (std::size_t k = 0; k + 2 < indexCount; k += 3) {
        const std::size_t i = indexAt + 4 * (firstIndex + k);
        // Stops at a triple whose last index falls past the index lump.
        if (firstIndex + k + 2 >= indices) break;
        emit(first + U32(bsp, i), first + U32(bsp, i + 4), first + U32(bsp, i + 8), normal);
      }
    } else if (type == 2) {  // curved patch: its control grid, as a coarse stand-in for the surface
      const int width = static_cast<int>(U32(bsp, at + 96)), height = static_cast<int>(U32(bsp, at + 100));
      // The grid must fit in the face's vertices: a 3 by 3 grid needs at least 9.
      if (width < 2 || height < 2 || static_cast<std::size_t>(width) * height > count) continue;
      for (int row = 0; row + 1 < height; ++row)
        for (int col = 0; col + 1 < width; ++col) {
          // Each grid cell becomes two triangles. With width 3 at row 0, column 0: a = first, b =
          // first + 1, c = first + 3, d = first + 4.
          const std::size_t a = first + row * width + col, b = a + 1, c = a + width, d = c + 1;
          emit(a, b, d, vertexNormal(a));
          emit(a, d, c, vertexNormal(a));
        }
    }
  }
  // The stream state reports whether any write failed.
  return static_cast<bool>(out);
}
