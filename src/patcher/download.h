#pragma once
// Bringing one manifest file up to date: the file task and the pieces it is
// made of (progress, the transfer into the temporary file, zstd
// decompression, replacing the target).
#include "patcher/download_progress.h"
#include "patcher/file_task.h"
#include "patcher/replace_target.h"
#include "patcher/temp_file.h"
#include "patcher/temp_transfer.h"
#include "patcher/zstd_file.h"
