#pragma once

#include "catalogue/Product.h"

namespace qdtest
{
// A product record with only a code and a version, as the app kit reads one.
inline vantrellamp::Product productWithCode (const char* code)
{
    vantrellamp::Product product {};
    product.code = code;
    product.version = "1.0.0";
    return product;
}
} // namespace qdtest
