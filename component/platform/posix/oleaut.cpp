// BSTR and one-dimensional byte SAFEARRAY.
#include <cstdlib>
#include <cstring>
#include <limits>

#include "../platform.h"
#include "../faults.h"

namespace {

// The BSTR block: 32-bit byte length, characters, terminator.
constexpr std::size_t bstr_prefix = sizeof(std::uint32_t);
// Doubled to bytes this is 0xFFFFFFE0, which still fits the 32-bit length prefix.
constexpr UINT bstr_max_chars = 0x7FFFFFF0u;

// The array descriptor and its data share one block; the data starts at an
// aligned offset after the descriptor.
constexpr std::size_t array_data_offset = (sizeof(SAFEARRAY) + 15) & ~std::size_t{15};

}  // namespace

BSTR SysAllocStringLen(const OLECHAR *chars, UINT length) {
    if (length > bstr_max_chars || pelk_platform::fault_now(PELK_FAULT_BSTR_ALLOC)) return nullptr;
    const std::size_t bytes = std::size_t{length} * sizeof(OLECHAR);
    auto *block = static_cast<unsigned char *>(std::malloc(bstr_prefix + bytes + sizeof(OLECHAR)));
    if (block == nullptr) return nullptr;
    const std::uint32_t prefix = static_cast<std::uint32_t>(bytes);
    std::memcpy(block, &prefix, sizeof prefix);
    // Callers hold a pointer past the prefix, so the block must be freed through SysFreeString,
    // which steps back to its start.
    BSTR text = reinterpret_cast<BSTR>(block + bstr_prefix);
    if (chars != nullptr && length != 0) {
        std::memcpy(text, chars, bytes);
    } else {
        // Null chars with a length gives a zeroed string of that length.
        std::memset(text, 0, bytes);
    }
    text[length] = 0;
    return text;
}

BSTR SysAllocString(const OLECHAR *chars) {
    if (chars == nullptr) return nullptr;
    UINT length = 0;
    while (chars[length] != 0 && length <= bstr_max_chars) ++length;
    // An overlong string leaves the loop at bstr_max_chars + 1, which SysAllocStringLen refuses
    // with null.
    return SysAllocStringLen(chars, length);
}

void SysFreeString(BSTR text) {
    if (text != nullptr) std::free(reinterpret_cast<unsigned char *>(text) - bstr_prefix);
}

UINT SysStringLen(BSTR text) {
    if (text == nullptr) return 0;
    std::uint32_t bytes;
    std::memcpy(&bytes, reinterpret_cast<unsigned char *>(text) - bstr_prefix, sizeof bytes);
    // The length comes from the prefix, so zero characters inside the text are counted.
    return bytes / sizeof(OLECHAR);
}

SAFEARRAY *SafeArrayCreateVector(VARTYPE type, LONG lower_bound, ULONG elements) {
    if (type != VT_UI1 || pelk_platform::fault_now(PELK_FAULT_SAFEARRAY_CREATE)) return nullptr;
    // Keeps the block size from wrapping where size_t is 32 bits wide.
    if (std::size_t{elements} > std::numeric_limits<std::size_t>::max() - array_data_offset) {
        return nullptr;
    }
    // calloc: the elements start zeroed, as on the system platform.
    auto *block = static_cast<unsigned char *>(std::calloc(1, array_data_offset + elements));
    if (block == nullptr) return nullptr;
    auto *array = reinterpret_cast<SAFEARRAY *>(block);
    array->cDims = 1;
    array->fFeatures = FADF_HAVEVARTYPE;
    array->cbElements = 1;
    array->cLocks = 0;
    // The data lies in the descriptor's own block, so the single free in SafeArrayDestroy releases
    // both.
    array->pvData = block + array_data_offset;
    array->rgsabound[0].cElements = elements;
    array->rgsabound[0].lLbound = lower_bound;
    return array;
}

HRESULT SafeArrayAccessData(SAFEARRAY *array, void **data) {
    if (array == nullptr || data == nullptr) return E_INVALIDARG;
    *data = nullptr;
    if (array->cLocks >= 0xFFFFu || pelk_platform::fault_now(PELK_FAULT_SAFEARRAY_ACCESS)) {
        return E_UNEXPECTED;
    }
    // Each successful access needs its own SafeArrayUnaccessData; until the count is back to 0,
    // SafeArrayDestroy refuses the array.
    ++array->cLocks;
    *data = array->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY *array) {
    if (array == nullptr) return E_INVALIDARG;
    if (array->cLocks == 0) return E_UNEXPECTED;
    --array->cLocks;
    return S_OK;
}

HRESULT SafeArrayDestroy(SAFEARRAY *array) {
    if (array == nullptr) return S_OK;
    // A locked array is left intact, because someone may still be using its data pointer.
    if (array->cLocks != 0) return DISP_E_ARRAYISLOCKED;
    std::free(array);
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY *array, UINT dimension, LONG *bound) {
    if (array == nullptr || bound == nullptr) return E_INVALIDARG;
    // Dimensions count from 1, and there is just the one.
    if (dimension != 1) return DISP_E_BADINDEX;
    *bound = array->rgsabound[0].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY *array, UINT dimension, LONG *bound) {
    if (array == nullptr || bound == nullptr) return E_INVALIDARG;
    if (dimension != 1) return DISP_E_BADINDEX;
    // Unsigned arithmetic wraps without undefined behaviour. Lower bound 0 with 5 elements gives
    // 4; with none it gives 0xFFFFFFFF, that is -1, so upper - lower + 1 is still the element
    // count.
    const std::uint32_t upper = static_cast<std::uint32_t>(array->rgsabound[0].lLbound) +
                                array->rgsabound[0].cElements - 1u;
    *bound = static_cast<LONG>(upper);
    return S_OK;
}
