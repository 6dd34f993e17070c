/*
 * Looks for 'moov' at the top level, then for 'mvex' among its direct children, from box headers
 * alone.
 */
#include "splitter/Mp4Fragments.h"

#include "splitter/Mp4File.h"

bool Mp4FileIsFragmented(const std::string& path) {
  CMp4File file(path);
  if (!file.ok()) return false;
  Mp4Box moov, mvex;
  if (!FindMp4Child(file.reader(), 0, file.size(), "moov", &moov)) return false;
  return FindMp4Child(file.reader(), moov.PayloadStart(), moov.End(), "mvex", &mvex);
}
