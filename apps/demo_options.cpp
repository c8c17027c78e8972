/*
 * Turns the command line into DemoOptions and supplies the --help text. Arguments are read left to
 * right, and an option that takes a value consumes the next argument. Each option overwrites what
 * an earlier one set, except the media source, which may be given only once. Numbers go through
 * one checked parser with a range for each option, and the first bad argument stops parsing with a
 * one-line reason.
 */
#include "apps/demo_options.h"

#include <cerrno>
#include <cstdlib>

namespace {

// A whole decimal number in [low, high].
bool ParseCount(const std::string& text, long long low, long long high, long long* value) {
  // Accepts digits only, so signs, spaces and decimal points fail. At most 12 digits keeps the
  // value below 10^12, well within long long; for example "007" parses as 7.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 12) return false;
  errno = 0;
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  // The errno check still catches a range error from strtoll, and the bounds are inclusive.
  if (errno || v < low || v > high) return false;
  *value = v;
  return true;
}

// Any source containing "://" counts as a URL; everything else is a file path.
bool LooksLikeUrl(const std::string& source) { return source.find("://") != std::string::npos; }

}  // namespace

bool ParseDemoOptions(const std::vector<std::string>& arguments, DemoOptions* options, std::string* error) {
  bool mediaGiven = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& name = arguments[i];
    // The options that take a value, which is the argument that follows them.
    const bool takesValue = name == "--level" || name == "--media" || name == "--capture" || name == "--frames" ||
                            name == "--out" || name == "--tree-depth" || name == "--leaf-count" || name == "--up" ||
                            name == "--import-limit" || name == "--size";
    // An option that needs a value but comes last fails here, before anything is read past the
    // end.
    if (takesValue && i + 1 >= arguments.size()) {
      *error = "option " + name + " needs a value";
      return false;
    }
    const std::string value = takesValue ? arguments[++i] : std::string();
    // An explicitly empty argument, such as --out "", is rejected like a missing one.
    if (takesValue && value.empty()) {
      *error = "option " + name + " needs a value";
      return false;
    }
    long long number = 0;
    if (name == "--help" || name == "-h") {
      options->help = true;
    } else if (name == "--unpaced") {
      options->paced = false;
    } else if (name == "--no-video") {
      options->video = false;
    } else if (name == "--size") {
      // WxH, both even (the video's chroma is halved) and within what the device takes.
      const std::size_t x = value.find('x');
      long long w = 0, h = 0;
      // Splits at the first 'x'. For "640x360" the parts are "640" and "360", both even and within
      // range. "641x360" fails because the width is odd, and "16x16x2" fails because "16x2" is not
      // all digits.
      if (x == std::string::npos || !ParseCount(value.substr(0, x), 16, 4096, &w) ||
          !ParseCount(value.substr(x + 1), 16, 4096, &h) || w % 2 || h % 2) {
        *error = "--size takes WxH, even numbers from 16 to 4096, not '" + value + "'";
        return false;
      }
      options->videoWidth = static_cast<unsigned>(w);
      options->videoHeight = static_cast<unsigned>(h);
    } else if (name == "--list-devices") {
      options->listDevices = true;
    } else if (name == "--level") {
      options->levelFile = value;
    } else if (name == "--out") {
      options->outFolder = value;
    } else if (name == "--frames") {
      if (!ParseCount(value, 1, 10000000, &number)) {
        *error = "--frames takes a whole number from 1 to 10000000, not '" + value + "'";
        return false;
      }
      options->frames = static_cast<int>(number);
    } else if (name == "--tree-depth") {
      if (!ParseCount(value, 1, 16, &number)) {
        *error = "--tree-depth takes a whole number from 1 to 16, not '" + value + "'";
        return false;
      }
      options->treeDepth = static_cast<int>(number);
    } else if (name == "--leaf-count") {
      if (!ParseCount(value, 1, 1000000, &number)) {
        *error = "--leaf-count takes a whole number from 1 to 1000000, not '" + value + "'";
        return false;
      }
      options->leafCount = static_cast<int>(number);
    } else if (name == "--import-limit") {
      if (!ParseCount(value, 1, 86400, &number)) {
        *error = "--import-limit takes whole seconds from 1 to 86400, not '" + value + "'";
        return false;
      }
      options->importSeconds = static_cast<int>(number);
    } else if (name == "--up") {
      if (value != "x" && value != "y" && value != "z") {
        *error = "--up takes x, y or z, not '" + value + "'";
        return false;
      }
      // value is known to be exactly "x", "y" or "z" here, so its first character is the axis.
      options->up = value[0];
    } else if (name == "--media" || name == "--capture") {
      // --media and --capture share one flag, so a second source of either kind, even a repeat of
      // the same one, is an error.
      if (mediaGiven) {
        *error = "give one media source: --media or --capture, once";
        return false;
      }
      mediaGiven = true;
      if (name == "--capture") {
        if (!ParseCount(value, 0, 1000000, &number)) {
          *error = "--capture takes a device number (see --list-devices), not '" + value + "'";
          return false;
        }
        options->media = DemoOptions::MediaKind::Capture;
        options->captureIndex = static_cast<unsigned long>(number);
      } else {
        options->media = LooksLikeUrl(value) ? DemoOptions::MediaKind::Url : DemoOptions::MediaKind::File;
        options->mediaSource = value;
      }
    } else {
      *error = "unknown argument '" + name + "' (see --help)";
      return false;
    }
  }
  return true;
}

std::string DemoUsage() {
  return "usage: corvane_demo [options]\n"
         "\n"
         "Builds an application in the host from the three plug-ins: a level of 3D objects with\n"
         "collision objects, a fast collision response walking an ellipsoid through it and a media\n"
         "texture playing a clip. Runs it, draws the path, saves the application, loads it into a\n"
         "fresh host and checks that it behaves the same.\n"
         "\n"
         "  --level FILE       a level mesh read with Assimp (OBJ, glTF, PLY, ...) in place of the\n"
         "                     built-in level; the route is planned over its walkable ground\n"
         "  --up x|y|z         the level's up axis when its file does not say (default y)\n"
         "  --tree-depth N     the collision trees' depth, 1 to 16 (default: from the triangle\n"
         "                     count, 8 up to 16k triangles, 16 from 64k)\n"
         "  --leaf-count N     polygons below which a tree node becomes a leaf (default 8)\n"
         "  --import-limit S   seconds a level import may take before it is given up (default 120)\n"
         "  --media FILE|URL   the media texture's source in place of the generated clip\n"
         "  --capture N        the media texture shows video capture device N\n"
         "  --list-devices     lists the video capture devices and exits\n"
         "  --frames N         frames to run (default 600, ten seconds)\n"
         "  --out DIR          output folder (default out/demo)\n"
         "  --unpaced          runs the frames as fast as they go instead of 60 per second\n"
         "  --no-video         skips drawing the walk into DIR/walk.mp4 and DIR/walk.png\n"
         "  --size WxH         the walk video's picture size (default 640x360)\n"
         "  --help             this text\n"
         "\n"
         "Writes DIR/path.png, DIR/texture-NNN.png and DIR/demo.cvapp; the generated clip is kept\n"
         "as DIR/clip.avi, and the reloaded application extracts its media into DIR/cache/movies.\n";
}
