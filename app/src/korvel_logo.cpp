/*
 * Hands out a default LogoWidget without touching the scene.
 */
#include "korvel_logo.h"

namespace drelvane {

LogoWidget build_logo(core::engine::Scene&) {
    return LogoWidget{};
}

}  // namespace drelvane
