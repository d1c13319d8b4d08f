#include "app/cmdline_help.h"

namespace velmora {

bool IsHelpRequest(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments)
    if (argument == "--help" || argument == "-h") return true;
  return false;
}

std::string ExitCodeTableText() {
  return "Exit codes:\n"
         "  0  every item of the session succeeded (without session=: both logons did)\n"
         "  1  the logon, the session file or an item failed, or the log file could not\n"
         "     be written\n"
         "  2  usage error: the arguments could not be used (an unknown name, a word\n"
         "     without name=)\n"
         "  3  the run finished, but the destination refused rows, values could not be\n"
         "     read, or the run was stopped\n";
}

std::string CmdLineHelpText(std::string_view programName) {
  const std::string name(programName);
  return "Usage: " + name + " session=FILE [logfile=FILE] [logon arguments]\n" +
         "       " + name + " table=NAME|tables=A,B|query=SQL [conversion arguments]\n" +
         "                [logfile=FILE] [logon arguments]\n" +
         "       " + name + " --help\n"
         "\n"
         "Runs a saved conversion session without a window: logs on to the DBF folder\n"
         "and to the MongoDB server, runs every item of the session and writes the\n"
         "progress, the totals and any errors to the log file. Instead of a session\n"
         "file, the conversion arguments describe the session, which is built as the\n"
         "window's wizards build it and run the same way.\n"
         "\n"
         "Arguments are name=value (names in any case; when a name is given twice, the\n"
         "first counts; put quotes around values with blanks, as the shell needs):\n"
         "  session=FILE          the session file to run (.uld, .ulq, .uls or .ula);\n"
         "                        without it the program only logs on\n"
         "  logfile=FILE          the log file, appended to; without it nothing is logged\n"
         "\n"
         "Conversion arguments (one of table=, tables= and query=; not with session=):\n"
         "  table=NAME            one table into one collection (.uld)\n"
         "  tables=A,B,C          several tables, each into a collection of its own\n"
         "                        name (.ula); 'tables=*' (quoted for the shell) takes\n"
         "                        every table of the folder\n"
         "  tables=A,B collection=NAME\n"
         "                        tables of like structure into one collection (.uls)\n"
         "  query=\"select ...\" collection=NAME\n"
         "                        the result of an SQL query into one collection (.ulq)\n"
         "  collection=NAME       the collection (default: the table's name)\n"
         "  load=Append|Replace   add to the collection (default), or drop it first\n"
         "  load=Upsert|Merge     by key: replace the document with the same key, or\n"
         "                        set the row's fields on it (Merge); insert it when\n"
         "                        there is none\n"
         "  key_fields=A,B        the fields that identify a document for Upsert and\n"
         "                        Merge (default: the table's unique index key)\n"
         "  include_deleted=yes   also the rows a table marks as deleted, with the field\n"
         "                        _deleted: true (deleted_field=NAME names it)\n"
         "  skip_rows=N           skip the first N rows of each table\n"
         "  load_rows=N           load at most N rows of each table (0: all)\n"
         "  errors_to_allow=N     refused rows allowed before an item stops (default\n"
         "                        50; 0: no limit)\n"
         "  fields=SRC:DEST,SRC2  only these columns, in this order, SRC into the field\n"
         "                        DEST (a column alone keeps its name); table= and\n"
         "                        query= only. Without it every column goes to a field\n"
         "                        of its own name\n"
         "  save_session=FILE     also save the session to FILE (the extension of its\n"
         "                        kind is added when FILE has none), to run it later\n"
         "                        with session=FILE or open it in the window\n"
         "  run=no                with save_session=: save only, convert nothing\n"
         "\n"
         "Logon arguments. When any argument name contains \"database\" or \"server\",\n"
         "or mongo_uri is given, both logons are taken from the arguments; otherwise\n"
         "from the session file's [SourceDB] and [TargetDB] sections (written by\n"
         "Create Batch File).\n"
         "  dbf_database=FOLDER   the folder of the DBF tables\n"
         "  dbf_format=NAME       dfAuto, dfdBaseIII, dfdBaseIV, dfdBaseV, dfdBaseVII,\n"
         "                        dfFoxPro2, dfVisualFoxPro, dfHiPerSix, dfCodebase,\n"
         "                        dfClipper\n"
         "  dbf_unicode=BOOL      True or False (default False)\n"
         "  dbf_data_errors=WHAT  a value the table holds but that cannot be read (a\n"
         "                        memo past its file, a broken date): Null (default)\n"
         "                        stores it as null and counts it, Refuse sends the\n"
         "                        whole row to the bad-record file; either way the\n"
         "                        run ends with exit code 3\n"
         "  dbf_codepage=CP       code page of the tables that name none (language\n"
         "                        driver 0 and no .cpg file beside them): a number\n"
         "                        (866, 1251, 950, ...) or a name (CP866, UTF-8,\n"
         "                        dpCyrillicDOS, ...); without it such tables are read\n"
         "                        as UTF-8, else Windows-1252\n"
         "  dbf_max_memo_size=N   the largest memo value read, in bytes or with K, M\n"
         "                        or G (default 16M); a larger one is read as null\n"
         "  dbf_read_beyond_header_count=BOOL\n"
         "                        True reads the whole records a table file holds\n"
         "                        also where its header counts fewer or more\n"
         "  dbf_username=NAME     dbf_password=TEXT\n"
         "  mongo_host=HOST       the MongoDB server (default localhost)\n"
         "  mongo_port=PORT       its port (default 27017)\n"
         "  mongo_database=NAME   the database (default test)\n"
         "  mongo_username=NAME   mongo_password=TEXT\n"
         "  mongo_uri=URI         a mongodb:// connection string, in place of the\n"
         "                        mongo_host, mongo_port and mongo_database arguments\n"
         "\n"
         "Environment:\n"
         "  VELMORA_DBF_PASSWORD    the DBF logon password, when no argument or section\n"
         "                          gives one\n"
         "  VELMORA_MONGO_PASSWORD  the MongoDB password, when no argument or section\n"
         "                          gives one\n"
         "  (prefer these to *_password= arguments, which other users can see in the\n"
         "  process list)\n"
         "\n" +
         ExitCodeTableText() +
         "\n"
         "Examples:\n"
         "  " + name + " session=/home/ann/orders.uld logfile=/home/ann/orders.log\n"
         "  " + name + " dbf_database=/srv/shop mongo_database=shop table=CUSTOMERS \\\n"
         "      collection=customers load=Replace fields=CUST_ID:customerId,NAME:name\n"
         "  " + name + " dbf_database=/srv/shop mongo_database=shop 'tables=*' \\\n"
         "      save_session=/home/ann/shop.ula run=no\n";
}

}  // namespace velmora
