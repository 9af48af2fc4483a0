#pragma once

namespace core::util {

// One visitor made of several callables, for std::visit over a variant: one callable per
// alternative that needs its own handling and usually a generic one for the rest.
//   std::visit(util::Overloaded{[](const msg::Init&) { ... }, [](const auto&) {}}, message.value);
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace core::util
