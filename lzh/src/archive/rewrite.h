// Executing a rewrite plan through one ArchiveTransaction: the
// self-extracting prefix and kept entries are copied verbatim, new members
// are compressed (stored when that is not smaller), every new member is
// decoded again from the finished temporary file and its CRC compared, and
// only then does the new archive replace the old one.
#pragma once

#include "archive/file_io.h"
#include "archive/old_entries.h"
#include "archive/rewrite_plan.h"
#include "archive/rewrite_source.h"
#include "archive/transaction.h"
#include "lzh/command.h"
#include "lzh/error.h"

namespace lzh {

// progress, when given, receives "NAME NN%" lines for long members.
Status executeRewrite(const RewriteSource& source, const RewritePlan& plan, const MemberFormat& format,
                      FileIo& io, CommandOutput* progress);

}  // namespace lzh
