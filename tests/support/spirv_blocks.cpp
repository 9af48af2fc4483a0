/*
 * Reads a binary SPIR-V module and lists the Block structs behind its variables, with the offset,
 * strides and size of their members. interface_blocks first walks the instruction stream once and
 * files names, decorations, types, constants and pointers in a Module by id. Only then does it
 * follow each kept variable through its pointer type to the struct, and member_of works out the
 * layout of each member. A malformed stream ends the walk with out.error set and no blocks, since
 * blocks are added only after the walk.
 */
#include "support/spirv_blocks.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

namespace korvel_test {

namespace {

constexpr std::uint32_t kMagic = 0x07230203;

// The SPIR-V opcodes and enumerants the reader needs.
enum Op : std::uint32_t {
    OpName = 5,
    OpMemberName = 6,
    OpTypeInt = 21,
    OpTypeFloat = 22,
    OpTypeVector = 23,
    OpTypeMatrix = 24,
    OpTypeArray = 28,
    OpTypeRuntimeArray = 29,
    OpTypeStruct = 30,
    OpTypePointer = 32,
    OpConstant = 43,
    OpVariable = 59,
    OpDecorate = 71,
    OpMemberDecorate = 72,
};
enum Decoration : std::uint32_t {
    Block = 2,
    RowMajor = 4,
    ArrayStride = 6,
    MatrixStride = 7,
    Binding = 33,
    DescriptorSet = 34,
    Offset = 35,
};
// The Uniform storage class. Blocks in other classes, such as push constants, are found only by
// passing their class to interface_blocks.
constexpr std::uint32_t kUniformStorage = 2;

// Which fields are filled depends on op: scalars use width, vectors, matrices and arrays use
// element and count, runtime arrays element alone, and structs members. The rest stay zero.
struct Type {
    std::uint32_t op = 0;
    std::uint32_t width = 0;  // bits of a scalar
    std::uint32_t element = 0;
    std::uint32_t count = 0;  // components, columns, or the id of an array's length
    std::vector<std::uint32_t> members;
};

// SPIR-V packs four characters into a word, lowest byte first, and ends the string with a zero
// byte: 0x00636261 reads as "abc". If no zero byte comes, all the words are used.
std::string literal_string(std::span<const std::uint32_t> words) {
    std::string text;
    for (std::uint32_t w : words) {
        for (int b = 0; b < 4; ++b) {
            const char c = static_cast<char>((w >> (8 * b)) & 0xFF);
            if (c == '\0') {
                return text;
            }
            text.push_back(c);
        }
    }
    return text;
}

using Decorations = std::map<std::uint32_t, std::uint32_t>;  // decoration -> first literal

// Everything is keyed by result id, and the member maps by struct id and member index. The
// variables are a vector so that blocks come out in the order the module declares them.
struct Module {
    std::map<std::uint32_t, std::string> names;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> member_names;
    std::map<std::uint32_t, Decorations> decorations;
    std::map<std::pair<std::uint32_t, std::uint32_t>, Decorations> member_decorations;
    std::map<std::uint32_t, Type> types;
    std::map<std::uint32_t, std::uint32_t> constants;
    std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> pointers;  // class, type
    std::vector<std::pair<std::uint32_t, std::uint32_t>> variables;             // type, id

    // Size in bytes without padding: a vector of three 32-bit floats is 3 * 4 = 12. Matrices,
    // arrays and structs give 0, as their size depends on decorations or members not looked at
    // here.
    std::uint32_t plain_size(std::uint32_t type_id) const {
        auto it = types.find(type_id);
        if (it == types.end()) {
            return 0;
        }
        const Type& t = it->second;
        switch (t.op) {
            case OpTypeInt:
            case OpTypeFloat:
                return t.width / 8;
            case OpTypeVector:
                return t.count * plain_size(t.element);
            default:
                return 0;
        }
    }
};

// Keeps a missing decoration apart from one whose literal is 0, which matters for set 0 and
// binding 0.
std::optional<std::uint32_t> find(const Decorations& d, std::uint32_t decoration) {
    auto it = d.find(decoration);
    return it == d.end() ? std::nullopt : std::optional<std::uint32_t>(it->second);
}

SpirvMember member_of(const Module& m, std::uint32_t struct_id, std::uint32_t index,
                      std::uint32_t type_id) {
    SpirvMember member;
    const auto key = std::make_pair(struct_id, index);
    if (auto n = m.member_names.find(key); n != m.member_names.end()) {
        member.name = n->second;
    }
    // An empty map to refer to when the member has no decorations, so that the lookups below need
    // no special case.
    const Decorations none;
    auto md = m.member_decorations.find(key);
    const Decorations& decorations = md == m.member_decorations.end() ? none : md->second;
    member.offset = find(decorations, Offset).value_or(0);
    member.matrix_stride = find(decorations, MatrixStride);
    // RowMajor carries no literal, so its presence is the whole information.
    member.row_major = decorations.contains(RowMajor);

    auto t = m.types.find(type_id);
    if (t == m.types.end()) {
        return member;
    }
    const Type& type = t->second;
    if (type.op == OpTypeArray) {
        // An array type names its length by the id of a constant. Only OpConstant values are
        // recorded, so a length given in another way, such as by a specialization constant,
        // becomes 0.
        auto length = m.constants.find(type.count);
        member.array_length = length == m.constants.end() ? 0 : length->second;
        // The stride of an array is decorated on the array type, unlike the offset and matrix
        // stride, which sit on the struct member.
        if (auto d = m.decorations.find(type_id); d != m.decorations.end()) {
            member.array_stride = find(d->second, ArrayStride);
        }
        // The stride includes the padding between elements: 4 floats at stride 16 take 64 bytes,
        // not 16. Without a stride the size is 0.
        member.size = member.array_length * member.array_stride.value_or(0);
    } else if (type.op == OpTypeRuntimeArray) {
        // The length of a runtime array is not in the module, so only its stride is reported and
        // no size is computed.
        if (auto d = m.decorations.find(type_id); d != m.decorations.end()) {
            member.array_stride = find(d->second, ArrayStride);
        }
    } else if (type.op == OpTypeMatrix) {
        member.size = type.count * member.matrix_stride.value_or(0);
    } else {
        // Scalars and vectors get their plain size; a nested struct gets 0.
        member.size = m.plain_size(type_id);
    }
    return member;
}

}  // namespace

SpirvBlocks uniform_blocks(std::span<const std::uint8_t> module) {
    return interface_blocks(module, {kUniformStorage});
}

SpirvBlocks interface_blocks(std::span<const std::uint8_t> module,
                             std::initializer_list<std::uint32_t> storage_classes) {
    SpirvBlocks out;
    // 20 bytes are the five header words, and the rest is made of whole 32-bit words too.
    if (module.size() < 20 || module.size() % 4 != 0) {
        out.error = "not a whole SPIR-V module";
        return out;
    }
    // Copied into words because the byte span need not be aligned for 32-bit reads. The words keep
    // the host's byte order, so a module of the opposite order fails the magic number check.
    std::vector<std::uint32_t> words(module.size() / 4);
    std::memcpy(words.data(), module.data(), module.size());
    if (words[0] != kMagic) {
        out.error = "no SPIR-V magic number";
        return out;
    }

    Module m;
    // Starts at word 5, just past the header.
    for (std::size_t at = 5; at < words.size();) {
        // The low half of the first word is the opcode, the high half the instruction's length
        // including that word: 0x00040047 is OpDecorate (71) with 4 words, hence 3 operands.
        const std::uint32_t op = words[at] & 0xFFFF;
        const std::uint32_t count = words[at] >> 16;
        // A zero length would never advance the loop, and a length past the end would make the
        // span below overrun the words.
        if (count == 0 || at + count > words.size()) {
            out.error = "instruction runs past the end";
            return out;
        }
        const std::span<const std::uint32_t> w(words.data() + at + 1, count - 1);
        // Operands the instruction lacks read as 0, so OpDecorate without a literal, as for Block,
        // still stores its key.
        auto operand = [&](std::size_t i) { return i < w.size() ? w[i] : 0u; };
        switch (op) {
            case OpName:
                m.names[operand(0)] = literal_string(w.subspan(1));
                break;
            case OpMemberName:
                m.member_names[{operand(0), operand(1)}] =
                    w.size() > 2 ? literal_string(w.subspan(2)) : std::string();
                break;
            case OpDecorate:
                m.decorations[operand(0)][operand(1)] = operand(2);
                break;
            case OpMemberDecorate:
                m.member_decorations[{operand(0), operand(1)}][operand(2)] = operand(3);
                break;
            case OpTypeInt:
            case OpTypeFloat:
                m.types[operand(0)] = Type{op, operand(1), 0, 0, {}};
                break;
            case OpTypeVector:
            case OpTypeMatrix:
            case OpTypeArray:
                m.types[operand(0)] = Type{op, 0, operand(1), operand(2), {}};
                break;
            case OpTypeRuntimeArray:
                m.types[operand(0)] = Type{op, 0, operand(1), 0, {}};
                break;
            case OpTypeStruct:
                // Skips the struct's own id; what remains is the type id of each member in order.
                m.types[operand(0)] =
                    Type{op, 0, 0, 0, std::vector<std::uint32_t>(w.begin() + 1, w.end())};
                break;
            case OpTypePointer:
                m.pointers[operand(0)] = {operand(1), operand(2)};
                break;
            case OpConstant:
                // The result id is operand 1 here, because operand 0 is the constant's type. Only
                // the first value word is kept, which is enough for 32-bit array lengths.
                m.constants[operand(1)] = operand(2);
                break;
            case OpVariable:
                if (std::find(storage_classes.begin(), storage_classes.end(), operand(2)) !=
                    storage_classes.end()) {
                    m.variables.emplace_back(operand(0), operand(1));
                }
                break;
            default:
                break;
        }
        at += count;
    }

    // Runs after the whole walk, so that resolving an id does not depend on where its instructions
    // stood.
    for (const auto& [pointer_type, variable] : m.variables) {
        auto pointer = m.pointers.find(pointer_type);
        if (pointer == m.pointers.end()) {
            continue;
        }
        const std::uint32_t struct_id = pointer->second.second;
        auto type = m.types.find(struct_id);
        auto decorations = m.decorations.find(struct_id);
        // The pointer must lead straight to a struct decorated Block. A variable that is an array
        // of blocks is passed over, since its pointer leads to an array type.
        if (type == m.types.end() || type->second.op != OpTypeStruct ||
            decorations == m.decorations.end() || !decorations->second.contains(Block)) {
            continue;
        }
        SpirvBlock block;
        // The name is that of the struct type, not of the variable.
        if (auto n = m.names.find(struct_id); n != m.names.end()) {
            block.name = n->second;
        }
        // Set and binding belong to the variable, so two variables sharing one struct type give
        // two blocks with their own bindings.
        if (auto d = m.decorations.find(variable); d != m.decorations.end()) {
            block.set = find(d->second, DescriptorSet);
            block.binding = find(d->second, Binding);
        }
        const std::vector<std::uint32_t>& members = type->second.members;
        for (std::uint32_t i = 0; i < members.size(); ++i) {
            block.members.push_back(member_of(m, struct_id, i, members[i]));
        }
        out.blocks.push_back(std::move(block));
    }
    return out;
}

}  // namespace korvel_test
