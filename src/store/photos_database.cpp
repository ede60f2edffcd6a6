/*
 * Reads the asset rows of a copied Photos library database. The connection is first put in
 * defensive, schema-untrusted, query-only mode. The table list then decides which asset table this
 * library has and whether the attributes table is there, and a column check decides whether a
 * trash flag can be read. One join query is built from that, and each row whose folder and file
 * name are text goes to the callback. The same PhotosAsset is refilled for every row.
 */
#include "store/photos_database.h"

#include <sqlite3.h>

#include <algorithm>
#include <vector>

#include "base/path_bytes.h"
#include "store/sqlite.h"

namespace sortwell {

namespace {

// The asset table of current libraries, and of older ones that lack it.
constexpr const char* ASSET_TABLES[] = {"ZASSET", "ZGENERICASSET"};
constexpr const char* ATTRIBUTES_TABLE = "ZADDITIONALASSETATTRIBUTES";

}  // namespace

bool each_photos_asset(const std::filesystem::path& copy,
                       const std::function<void(const PhotosAsset&)>& take) {
  Database db(path_bytes(copy));
  // Set before any query runs, so that nothing the file's schema holds, such as a view or trigger,
  // runs or writes while it is read.
  sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  db.exec("PRAGMA trusted_schema=OFF");
  db.exec("PRAGMA query_only=ON");

  std::vector<std::string> tables;
  {
    Statement list = db.prepare("SELECT name FROM sqlite_master WHERE type = 'table'");
    while (list.step()) tables.push_back(list.column_text(0));
  }
  auto has = [&](const char* table) {
    return std::find(tables.begin(), tables.end(), table) != tables.end();
  };
  // When both tables exist, the current one, ZASSET, wins.
  const char* assets = has(ASSET_TABLES[0])   ? ASSET_TABLES[0]
                       : has(ASSET_TABLES[1]) ? ASSET_TABLES[1]
                                              : nullptr;
  // A database of no known layout gives false rather than throwing.
  if (!assets || !has(ATTRIBUTES_TABLE)) return false;

  bool has_trash = false;
  {
    Statement columns = db.prepare("SELECT name FROM pragma_table_info(?)");
    columns.bind(1, std::string(assets));
    while (columns.step()) has_trash = has_trash || columns.column_text(0) == "ZTRASHEDSTATE";
  }
  // The table names are our own constants; every value comes back through typeof() so that
  // only text is taken as text.
  std::string sql = std::string(
                        "SELECT A.ZDIRECTORY, typeof(A.ZDIRECTORY) = 'text', A.ZFILENAME, "
                        "typeof(A.ZFILENAME) = 'text', B.ZORIGINALFILENAME, "
                        "typeof(B.ZORIGINALFILENAME) = 'text', ") +
                    (has_trash ? "coalesce(A.ZTRASHEDSTATE, 0) != 0" : "0") + " FROM " + assets +
                    " AS A LEFT JOIN " + ATTRIBUTES_TABLE + " AS B ON B.ZASSET = A.Z_PK";
  Statement rows = db.prepare(sql);
  PhotosAsset asset;
  while (rows.step()) {
    // A NULL, number or blob here would come back from column_text converted or empty, so such
    // rows are passed over.
    if (!rows.column_int(1) || !rows.column_int(3)) continue;
    asset.directory = rows.column_text(0);
    asset.internal_name = rows.column_text(2);
    // The asset is reused across rows, so without this reset a row with no text original name
    // would keep the previous row's.
    asset.original_name.reset();
    if (rows.column_int(5)) asset.original_name = rows.column_text(4);
    asset.trashed = rows.column_int(6) != 0;
    take(asset);
  }
  return true;
}

}  // namespace sortwell
