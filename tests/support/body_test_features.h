#pragma once

#include <glm/vec3.hpp>

#include <initializer_list>
#include <vector>

namespace korvel_test {

// One feature of a hand-made body, with the orientation left as the identity.
struct TestFeature {
    glm::vec3 centre{0.0f};
    glm::vec3 size{0.05f};
    float blend = 0.01f;
    float subtract = 0.0f;
    float type = 0.0f;
    float group = 0.0f;
};

// A feature list with the given bounds; data_length 0 means "the whole list".
inline std::vector<float> feature_list(const std::vector<TestFeature>& features, glm::vec3 lo,
                                       glm::vec3 hi, float data_length = 0.0f) {
    std::vector<float> list = {
        lo.x, lo.y, lo.z, hi.x, hi.y, hi.z, static_cast<float>(features.size()), data_length};
    for (const TestFeature& f : features) {
        list.insert(list.end(),
                    {f.centre.x, f.centre.y, f.centre.z, f.size.x, f.size.y, f.size.z, 1.0f,
                     0.0f,       0.0f,       0.0f,       1.0f,     0.0f,     0.0f,     0.0f,
                     1.0f,       f.blend,    f.subtract, f.type,   0.0f,     f.group});
    }
    return list;
}

// n small spheres along a line in the body's half x >= 0, all inside [lo, hi].
inline std::vector<TestFeature> feature_row(int n) {
    std::vector<TestFeature> out;
    for (int i = 0; i < n; ++i) {
        TestFeature f;
        f.centre =
            glm::vec3(0.002f * static_cast<float>(i % 40), 0.004f * static_cast<float>(i), 0.0f);
        f.size = glm::vec3(0.01f, 0.012f, 0.008f);
        f.type = static_cast<float>(i % 6);
        out.push_back(f);
    }
    return out;
}

}  // namespace korvel_test
