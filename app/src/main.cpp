#include <cstdio>
#include <exception>
#include <optional>

#include "engine/engine.h"

namespace {

int run_drelvane() {
    using core::engine::Engine;
    using core::engine::EngineMessage;
    try {
        Engine engine = Engine::create(std::nullopt);
        auto result = std::move(engine).run([](EngineMessage, Engine&) {});
        if (!result.ok()) {
            std::fprintf(stderr, "drelvane: %s\n", result.error().description().c_str());
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "drelvane: %s\n", e.what());
        return 1;
    }
}

}  // namespace

#ifdef _WIN32
int wmain(int, wchar_t**) {
#else
int main(int, char**) {
#endif
    return run_drelvane();
}
