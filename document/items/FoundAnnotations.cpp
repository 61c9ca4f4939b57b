/*
 * Releases the copied texts and arrays of each held annotation with the holder's context.
 */
#include "items/FoundAnnotations.h"

FoundAnnotations::~FoundAnnotations()
{
    for (AnnotationKinds::Found& f : m_found)
        AnnotationKinds::release(m_ctx, &f);
}
