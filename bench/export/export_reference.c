/* The export benchmark's reference: a small C program that reads the
 * table's nineteen export columns from the store with SQLite and writes them
 * with libxlsxwriter (constant memory) or as CSV with stdio.
 *
 *   export_reference <store file> xlsx|csv <output file>
 *
 * Prints {"ms": <time from opening the store to the closed file>,
 * "growthBytes": <peak resident memory above that at the start>}. */
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <xlsxwriter.h>

/* Headings and the columns of select_sql pair up by position: one index c serves both, so a change
   to either needs the same change in the other and in the count below. */
static const char* const headers[] = {"序号",     "来源",     "搜索词", "名称",     "电话", "邮箱", "标签",
                                      "评分",     "地址",     "纬度",   "经度",     "国家", "城市", "官网",
                                      "详情链接", "telegram", "viber",  "whatsapp", "ID"};
enum { columns = 19 };

static const char* const select_sql =
    "SELECT no, source, keyword, name, phone, email, label, score, address, lat, lng, country, city, "
    "website, link, telegram, viber, whatsapp, id FROM rows ORDER BY no";

/* Takes the number after key on its line, in kB; atol skips the padding and stops at the unit. The
   result is 0 if the file can't be opened or no line starts with key. */
static long status_kb(const char* key) {
  FILE* status = fopen("/proc/self/status", "r");
  char line[256];
  long kb = 0;
  while (status && fgets(line, sizeof line, status))
    if (strncmp(line, key, strlen(key)) == 0) kb = atol(line + strlen(key));
  if (status) fclose(status);
  return kb;
}

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static void fail(const char* what) {
  fprintf(stderr, "export_reference: %s\n", what);
  exit(1);
}

static void write_xlsx(sqlite3_stmt* select, const char* output) {
  /* In this mode a row is flushed once a later one begins, so cells have to be written row by row
     from the top, as the loops below do. */
  lxw_workbook_options options = {.constant_memory = LXW_TRUE};
  lxw_workbook* workbook = workbook_new_opt(output, &options);
  if (!workbook) fail("cannot create the workbook");
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Sheet1");
  for (int c = 0; c < columns; ++c) worksheet_write_string(sheet, 0, c, headers[c], NULL);
  for (lxw_row_t row = 1; sqlite3_step(select) == SQLITE_ROW; ++row) {
    for (int c = 0; c < columns; ++c) {
      /* A NULL matches no case, so its cell stays unwritten. */
      switch (sqlite3_column_type(select, c)) {
        case SQLITE_INTEGER:
        case SQLITE_FLOAT:
          worksheet_write_number(sheet, row, c, sqlite3_column_double(select, c), NULL);
          break;
        case SQLITE_TEXT:
          worksheet_write_string(sheet, row, c, (const char*)sqlite3_column_text(select, c), NULL);
          break;
      }
    }
  }
  if (workbook_close(workbook) != LXW_NO_ERROR) fail("cannot write the workbook");
}

/* Quotes a field holding a comma, quote or line break, doubling inner quotes: a "b", c becomes "a
   ""b"", c". A text that is exactly ID is quoted too, which covers the last heading. */
static void write_csv_text(FILE* out, const char* text) {
  if (strpbrk(text, ",\"\n\r") == NULL && strcmp(text, "ID") != 0) {
    fputs(text, out);
    return;
  }
  putc('"', out);
  for (; *text; ++text) {
    if (*text == '"') putc('"', out);
    putc(*text, out);
  }
  putc('"', out);
}

static void write_csv(sqlite3_stmt* select, const char* output) {
  FILE* out = fopen(output, "wb");
  if (!out) fail("cannot create the CSV file");
  fputs("\xEF\xBB\xBF", out);
  for (int c = 0; c < columns; ++c) {
    if (c > 0) putc(',', out);
    write_csv_text(out, headers[c]);
  }
  while (sqlite3_step(select) == SQLITE_ROW) {
    /* The line break comes before each row, so the file ends without one. */
    putc('\n', out);
    for (int c = 0; c < columns; ++c) {
      /* The comma is written even when the value is NULL, which keeps later fields in their
         columns. */
      if (c > 0) putc(',', out);
      switch (sqlite3_column_type(select, c)) {
        case SQLITE_INTEGER:
          fprintf(out, "%lld", (long long)sqlite3_column_int64(select, c));
          break;
        case SQLITE_FLOAT:
          /* Ten significant digits without trailing zeros: 4.5 stays 4.5, and a third gives
             0.3333333333. */
          fprintf(out, "%.10G", sqlite3_column_double(select, c));
          break;
        case SQLITE_TEXT:
          write_csv_text(out, (const char*)sqlite3_column_text(select, c));
          break;
      }
    }
  }
  /* Buffered output may reach the disk only here, so a full disk can first show up in this result. */
  if (fclose(out) != 0) fail("cannot write the CSV file");
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: export_reference <store file> xlsx|csv <output file>\n");
    return 2;
  }
  /* Read before SQLite opens the store, so its memory counts as growth. */
  long start_kb = status_kb("VmRSS:");
  double start = now_ms();
  sqlite3* db = NULL;
  sqlite3_stmt* select = NULL;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, NULL) != SQLITE_OK) fail(sqlite3_errmsg(db));
  if (sqlite3_prepare_v2(db, select_sql, -1, &select, NULL) != SQLITE_OK) fail(sqlite3_errmsg(db));
  if (strcmp(argv[2], "xlsx") == 0) write_xlsx(select, argv[3]);
  else write_csv(select, argv[3]);
  /* The statement goes first, since sqlite3_close refuses a connection that still has one. */
  sqlite3_finalize(select);
  sqlite3_close(db);
  printf("{\"ms\": %.1f, \"growthBytes\": %ld}\n", now_ms() - start, (status_kb("VmHWM:") - start_kb) * 1024);
  return 0;
}
