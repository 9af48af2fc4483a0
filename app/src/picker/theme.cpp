/*
 * Resolves the theme setting and the window's reported theme to a style, then repaints a scene
 * with it. Painting takes two passes: recolor_scene applies the registered bindings, and
 * refresh_option_buttons colours the choice-row buttons by the current settings. apply_theme runs
 * the whole sequence.
 */
#include "picker/theme.h"

#include "engine/engine.h"
#include "picker/current_style.h"
#include "picker/picker_registry.h"
#include "picker/scene_ui_access.h"
#include "picker/settings_page.h"
#include "picker/style_binding.h"
#include "platform/window.h"

namespace drelvane {

WindowTheme window_theme(const core::engine::Engine& engine) {
    const auto& window = engine.window();
    if (!window) {
        return WindowTheme::None;
    }
    const auto theme = window->theme();
    if (!theme) {
        return WindowTheme::None;
    }
    return *theme == core::platform::Theme::Light ? WindowTheme::Light : WindowTheme::Dark;
}

const Style& style_for_theme(Theme theme, WindowTheme window) {
    switch (theme) {
        case Theme::Light:
            return LIGHT_STYLE;
        // Only a window that reports light gives the light style, so System falls back to dark
        // when there is no window or no report.
        case Theme::System:
            return window == WindowTheme::Light ? LIGHT_STYLE : DARK_STYLE;
        case Theme::Dark:
            break;
    }
    return DARK_STYLE;
}

void recolor_scene(core::engine::Engine& engine, std::uint64_t scene_id, const Style& style) {
    core::engine::SharedScene shared;
    {
        // The registry is held only for the lookup. Its guard ends with this block, before the
        // scene is locked for writing, so a wait for the scene does not block the registry.
        auto registry = engine.scenes->read();
        if (!registry) {
            return;
        }
        shared = registry->find(scene_id);
    }
    if (!shared) {
        return;
    }
    // apply_style_bindings expects its caller to hold this write lock, so it is taken before the
    // bindings are applied.
    auto scene = shared->write();
    if (!scene) {
        return;
    }
    if (const auto bindings = bindings_of(scene_id)) {
        apply_style_bindings(*scene, *bindings, style);
    }
}

void refresh_option_buttons(core::engine::Engine& engine, std::uint64_t scene_id,
                            const Style& style, const Settings& settings) {
    const auto buttons = option_buttons_of(scene_id);
    if (!buttons) {
        return;
    }
    using core::base::kNodeHover;
    using core::base::kNodeIdle;
    using core::base::kNodePressed;
    with_scene_ui_manager(engine, scene_id, [&](core::engine::Scene&, core::base::UiManager& ui) {
        const auto widget = [&](std::uint64_t node) -> core::base::Widget* {
            const auto found = ui.widgets.find(node);
            // Gives null both for a node without an entry and for an entry without a widget, so
            // the callers need one test.
            return found != ui.widgets.end() ? found->second.get() : nullptr;
        };
        for (const OptionButton& b : *buttons) {
            // If the setting's current option is 2, the button with option 2 gets the accent
            // colours and the others in its row the plain ones.
            const bool selected = b.option == current_option(settings, b.setting);
            if (core::base::Widget* button = widget(b.button)) {
                button->set_color(kNodeIdle, selected ? style.accent : style.button);
                button->set_color(kNodeHover, selected ? style.accent_hover : style.hover_fill);
                // An unselected button looks the same hovered and pressed, while a selected one
                // has a colour of its own for each state.
                button->set_color(kNodePressed, selected ? style.accent_pressed : style.hover_fill);
                button->set_border_color(kNodeIdle, style.border);
            }
            if (core::base::Widget* text = widget(b.text)) {
                for (const std::int32_t state : {kNodeIdle, kNodeHover, kNodePressed}) {
                    text->set_color(state, selected ? style.text_on_accent : style.text);
                }
            }
        }
    });
}

Style apply_theme(core::engine::Engine& engine, std::uint64_t scene_id, const Settings& settings) {
    const Style style = style_for_theme(settings.theme, window_theme(engine));
    set_current_style(style);
    recolor_scene(engine, scene_id, style);
    // Needed after recolor_scene because the choice-row buttons record no bindings and would
    // otherwise keep the old theme's colours.
    refresh_option_buttons(engine, scene_id, style, settings);
    return style;
}

}  // namespace drelvane
