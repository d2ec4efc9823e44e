/*
 * Packs the geometry and style checks as post-passes, in that order; the lambda drops the registry
 * the style pass does not take.
 */
#include "plugin-ui/ondrel.h"

#include "plugin-ui/geometry.h"
#include "plugin-ui/style.h"

namespace vesk::ui {

std::array<verify::PostPass, 2> ondrel_post_passes() {
  return {
      verify::PostPass(ui_geometry_pass),
      verify::PostPass([](const parse::Module& module, z3::context& ctx, nexus::NexusRegistry&) {
        return ui_style_pass(module, ctx);
      }),
  };
}

}  // namespace vesk::ui
