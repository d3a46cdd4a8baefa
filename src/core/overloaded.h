#pragma once
// One visitor out of several lambdas: std::visit(Overloaded{[](A&) {}, [](B&) {}}, v).

namespace launcher {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace launcher
