#pragma once

#include "items/AnnotationKinds.h"

#include <vector>

// Annotations read from a document as plain data, waiting to become records. Whatever is not
// taken (a reload that fails, records the store refuses) is released with the holder.
class FoundAnnotations
{
public:
    explicit FoundAnnotations(fz_context* ctx)
        : m_ctx(ctx)
    { }
    ~FoundAnnotations();
    FoundAnnotations(const FoundAnnotations&) = delete;
    FoundAnnotations& operator=(const FoundAnnotations&) = delete;

    std::vector<AnnotationKinds::Found>& list() { return m_found; }
    fz_context* context() const { return m_ctx; }

private:
    fz_context* m_ctx;
    std::vector<AnnotationKinds::Found> m_found;
};
