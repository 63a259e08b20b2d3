/*
** The provenance of rmacplan's answers: the question and every parameter it
** was answered with, as sidecar entries (see provenance.h), named as the
** options that set them.
*/
#ifndef RMAC_PLAN_PROVENANCE_H
#define RMAC_PLAN_PROVENANCE_H

#include <string>

#include "plan_options.h"
#include "provenance.h"

/* What a sidecar of rmacplan's output says it describes. */
extern const char* const PLAN_ANSWER_KIND;

/* The provenance of the answer that `o` writes, whose bytes gave `content`. */
provenance plan_provenance(const plan_options& o, const std::string& command,
                           const content_digest& content);

#endif
