// The codes the commands tell, in one table: each problem and note check finds, each refusal
// and failure of repair, undo and template, and the notes of what a repair or an undo did. A
// code is a stable name for programs (the "code" of the JSON reports); each has its kind, the
// exit status it gives, what it means in one sentence and what mends it, as the README's and
// the manual page's code tables say (a test holds them to this table).
//
// The list is an X-macro, so that each code is spelled once: `codes::count_mismatch` is the
// code's text for the places that tell it, and code_entry finds a code's row.
#pragma once

#include <optional>
#include <span>
#include <string_view>

// X(code, kind, status, also_refusal, tells_descriptors_unusable, meaning, mend), where
// also_refusal marks a problem of check that repair refuses by too, with the same code, and
// tells_descriptors_unusable says why a table's field descriptors cannot serve as they stand.
#define HDRMEND_CODES(X)                                                                           \
    X(file_too_short, problem, 1, false, true, "The file is shorter than a 32-byte header.",       \
      "Only a template can give it a header; most likely it holds no records at all.")             \
    X(version_unknown, problem, 1, false, false, "The version byte is neither 03 nor 83.",         \
      "`hdrmend repair T.DBF` rebuilds bytes 0-31 from the table's own descriptors where they "    \
      "are all sound; else repair with a template of the table's fields.")                         \
    X(date_invalid, problem, 1, false, false,                                                      \
      "The date of last update (bytes 1-3) is no day of the calendar: a month that is not 1 to "   \
      "12, or a day the month does not have (30 February, 31 April; 29 February only in leap "     \
      "years).",                                                                                   \
      "`hdrmend repair T.DBF` puts in the date of the repair where the table's own descriptors "   \
      "are all sound; else repair with a template, and the rebuilt header takes the template's "   \
      "date.")                                                                                     \
    X(version_damaged, problem, 1, false, false,                                                   \
      "The version byte names another member of the family (`30`, Visual FoxPro), but the header " \
      "and the records are laid out as dBASE III's: the byte is damaged.",                         \
      "`hdrmend repair T.DBF` rebuilds bytes 0-31 from the table's own descriptors.")              \
    X(end_mark_missing, problem, 1, false, true, "No 0D ends the field descriptors.",              \
      "Repair with a template.")                                                                   \
    X(end_mark_lost, problem, 1, false, false,                                                     \
      "The descriptors the header length counts are all sound and take the record length, but "    \
      "the byte behind them, where their end mark 0D stands, holds another byte (`the end mark "   \
      "0D of the field descriptors is lost: byte 192 holds another byte.`).",                      \
      "`hdrmend repair T.DBF` puts the end mark back and rebuilds bytes 0-31 from those "          \
      "descriptors.")                                                                              \
    X(descriptor_length_damaged, problem, 1, false, false,                                         \
      "One field's length byte is damaged: the header's record length holds the records, and one " \
      "length, changed by the difference, makes every value read (`the length of field 5 is 11, "  \
      "but the record length and the values give it 8: PAY N(8,2).`).",                            \
      "`hdrmend repair T.DBF` writes that length.")                                                \
    X(descriptors_damaged, problem, 1, false, true, "Some field descriptors are not sound.",       \
      "Repair with a template of the table's fields.")                                             \
    X(record_length_mismatch, problem, 1, false, false,                                            \
      "The record length is not 1 plus the lengths of the fields.",                                \
      "`hdrmend repair T.DBF` rebuilds bytes 0-31 from the table's own descriptors where they "    \
      "are all sound; else repair with a template.")                                               \
    X(records_not_found, problem, 1, false, false,                                                 \
      "The records fit neither where the header says nor right behind the end mark.",              \
      "Check with `--template` to see where a template puts them.")                                \
    X(records_start_unknown, problem, 1, false, false,                                             \
      "Without the end mark, where the records start cannot be told.", "Check with `--template`.") \
    X(header_length_mismatch, problem, 1, false, false,                                            \
      "The header length is not where the records start.",                                         \
      "`hdrmend repair T.DBF` rebuilds bytes 0-31 from the table's own descriptors where they "    \
      "are all sound; else repair with a template.")                                               \
    X(count_mismatch, problem, 1, false, false,                                                    \
      "The record count is not the number of whole records.", "`hdrmend repair T.DBF` sets it.")   \
    X(last_record_cut, problem, 1, false, false, "The last record is cut short.",                  \
      "`hdrmend repair T.DBF` counts the whole records and writes a 1A where they end; the cut "   \
      "one is lost.")                                                                              \
    X(bytes_behind_records, problem, 1, false, false,                                              \
      "Bytes lie behind the last record that are no record's (junk, text, padding), and no 1A "    \
      "ends the records before them.",                                                             \
      "`hdrmend repair T.DBF` counts the whole records and writes a 1A where they end; the bytes " \
      "stay behind it.")                                                                           \
    X(values_unreadable, problem, 1, false, false,                                                 \
      "Values of a field do not read as its type, one problem a field (`field AGE N(4,0): 2 of "   \
      "40 values are not numbers, the first in record 3.`; `(of those read)` where a large table " \
      "was sampled).",                                                                             \
      "Where the header is damaged too, the repair `check` offers mends it.")                      \
    X(deletion_flags_invalid, problem, 1, false, false,                                            \
      "Records whose deletion flag is neither a blank nor `*`, the first five named (`records 4 "  \
      "and 9 have deletion flags that are neither a blank nor *: ...`); a 1A on a flag with "      \
      "whole records behind it among them, at which readers such as dbfread stop.",                \
      "`hdrmend repair T.DBF --mend-flags` sets each to a blank.")                                 \
    X(line_ends_converted, problem, 1, true, false,                                                \
      "A transfer in text mode put a 0D before every 0A (`a text-mode transfer put a 0D before "   \
      "every 0A: 4 inserted bytes (at 48, 151, 288, 442), and the records no longer lie where "    \
      "the header puts them; ...`): the records are out of place.",                                \
      "Where `check` offers it, `hdrmend repair T.DBF --output T-MENDED.DBF` makes a copy "        \
      "without them (see [A mended copy](#a-mended-copy)).")                                       \
    X(zeroed_records, problem, 1, false, false,                                                    \
      "The damage overwrote those records with zero bytes (`records 1 to 11 hold zero bytes "      \
      "where their data was: restore them from a copy.`); also a note of the repair summary.",     \
      "Copy those records back from a backup; the others read as before.")                         \
    X(memo_file_missing, problem, 1, false, false,                                                 \
      "The table keeps memos (its version byte, or a memo field), but no memo file lies beside "   \
      "it (`the memo file T.DBT is missing: readers refuse the table, whose memo fields are kept " \
      "in it.`).",                                                                                 \
      "Put the memo file back beside the table, under the table's name.")                          \
    X(memo_file_unreadable, problem, 1, false, false,                                              \
      "The memo file's name leads to something that is not a regular file, or it cannot be "       \
      "opened or read (the line of the failure follows).",                                         \
      "Put the memo file itself beside the table.")                                                \
    X(memo_header_unreadable, problem, 1, false, false,                                            \
      "The memo file is shorter than its 512-byte header, or gives 0 as its block size.",          \
      "Restore the memo file from a copy.")                                                        \
    X(memo_file_short, problem, 1, false, false,                                                   \
      "The memo file is cut short: its next free block lies behind its end (`... its header puts " \
      "the next free block at 18, but it holds 2 blocks of 512 bytes: the memos behind its end "   \
      "are lost.`).",                                                                              \
      "Restore the memo file from a copy; the memos it holds still read.")                         \
    X(memo_next_free_wrong, problem, 1, false, false,                                              \
      "The memo file's next free block lies inside the blocks it holds (or in its header): the "   \
      "next memo written would go over the last ones.",                                            \
      "`hdrmend repair T.DBF` sets it to the blocks the file holds, through the undo file.")       \
    X(memo_pointer_unreadable, problem, 1, false, false,                                           \
      "The memo pointers of the records named are no block numbers, point into the memo file's "   \
      "header, point past its end, or lead to memos it holds only in part.",                       \
      "Restore the memo file (or those records) from a copy.")                                     \
    X(memo_pointer_in_header, problem, 1, false, false,                                            \
      "The memo pointers of the records named are no block numbers, point into the memo file's "   \
      "header, point past its end, or lead to memos it holds only in part.",                       \
      "Restore the memo file (or those records) from a copy.")                                     \
    X(memo_pointer_past_end, problem, 1, false, false,                                             \
      "The memo pointers of the records named are no block numbers, point into the memo file's "   \
      "header, point past its end, or lead to memos it holds only in part.",                       \
      "Restore the memo file (or those records) from a copy.")                                     \
    X(memo_cut_short, problem, 1, false, false,                                                    \
      "The memo pointers of the records named are no block numbers, point into the memo file's "   \
      "header, point past its end, or lead to memos it holds only in part.",                       \
      "Restore the memo file (or those records) from a copy.")                                     \
    X(shape_count_differs, problem, 1, false, false,                                               \
      "The `.shx` beside the table indexes another number of shapes than the table's records "     \
      "(`T.SHX indexes 4,000 shapes, but the table holds 4,005 records: ...`).",                   \
      "Where the records behind the shapes are no rows of the set, `hdrmend repair T.DBF --count " \
      "shapes` (with `--force` where it hides records) counts only the shapes' rows.")             \
    X(shape_file_short, problem, 1, false, false,                                                  \
      "A `.shx` or `.shp` beside the table is shorter than a shapefile's 100-byte header, or "     \
      "holds another length than bytes 24-27 state.",                                              \
      "Restore the shapefile from a copy.")                                                        \
    X(shape_file_length_differs, problem, 1, false, false,                                         \
      "A `.shx` or `.shp` beside the table is shorter than a shapefile's 100-byte header, or "     \
      "holds another length than bytes 24-27 state.",                                              \
      "Restore the shapefile from a copy.")                                                        \
    X(template_unusable, problem, 1, true, false,                                                  \
      "The template given with `--template` cannot serve as the new structure file.",              \
      "Make the template again.")                                                                  \
    X(template_fields_differ, problem, 1, true, false,                                             \
      "The template's fields are not the table's sound descriptors.",                              \
      "Make a template of exactly those fields.")                                                  \
    X(template_records_not_found, problem, 1, true, false,                                         \
      "The table's records fit neither header style of the template.",                             \
      "The template's fields are probably not the table's.")                                       \
    X(template_kind_differs, problem, 1, true, false,                                              \
      "The template and the table are different members of the dBASE family (say, a dBASE IV "     \
      "template for a dBASE III table), or the template's version byte is no member's, or its "    \
      "header is one HDRMEND does not rebuild.",                                                   \
      "Make the template with the program that made the table.")                                   \
    X(template_style_differs, note, 0, false, false,                                               \
      "The template's header is 32n + 33 bytes and the records start at 32n + 34, or the "         \
      "reverse: the rebuilt header takes the length at which the records start.",                  \
      "Nothing: no record byte is written over.")                                                  \
    X(bytes_behind_end_byte, note, 0, false, false,                                                \
      "Bytes stand behind the end-of-file byte 1A that ends the records; readers stop at it.",     \
      "Nothing.")                                                                                  \
    X(records_padded, note, 0, false, false,                                                       \
      "Each record holds bytes behind its fields, as the header's record length says, and every "  \
      "value reads so (`each record holds 1 byte behind its fields, as the header's record "       \
      "length says; readers skip it.`).",                                                          \
      "Nothing for pyshp and GDAL, which skip them; dbfread misreads such a table and "            \
      "python3-dbf refuses it: to give it to those, make a copy without the bytes in the program " \
      "that wrote it.")                                                                            \
    X(numbers_wider_than_dbase3, note, 0, false, false,                                            \
      "Number fields wider than dBASE III's 19 digits (GDAL's and QGIS's N(24,15), N(20,0)), "     \
      "which today's readers take.",                                                               \
      "Nothing, unless the table is for dBASE III itself.")                                        \
    X(types_not_judged, note, 0, false, false,                                                     \
      "Fields of types dBASE III lacks are taken as they stand, not judged.", "Nothing.")          \
    X(code_page_not_stated, note, 0, false, false,                                                 \
      "Byte 29 names no code page and the text holds bytes above 127: readers that go by byte 29 " \
      "read it as ASCII and fail at the record named; what the text reads as follows.",            \
      "`hdrmend repair T.DBF --codepage NAME` states it, where you know the code page; a `.cpg` "  \
      "of `UTF-8` tells GDAL and QGIS.")                                                           \
    X(text_not_in_code_page, note, 0, false, false,                                                \
      "The text of the record named holds bytes the stated code page cannot decode, or reads as "  \
      "UTF-8 under a single-byte code page: readers fail there, or show other letters.",           \
      "Where byte 29 is wrong, `hdrmend repair T.DBF --codepage NAME` sets it.")                   \
    X(text_reads_as_utf8, note, 0, false, false,                                                   \
      "The text of the record named holds bytes the stated code page cannot decode, or reads as "  \
      "UTF-8 under a single-byte code page: readers fail there, or show other letters.",           \
      "Where byte 29 is wrong, `hdrmend repair T.DBF --codepage NAME` sets it.")                   \
    X(file_beside_unreadable, note, 0, false, false,                                               \
      "A `.cpg`, `.shx` or `.shp` beside the table could not be opened or read (the failure's "    \
      "line follows); the table is judged all the same.",                                          \
      "Mend that file's permissions, or move it away.")                                            \
    X(code_page_file_unknown, note, 0, false, false,                                               \
      "The `.cpg` beside the table names no code page known here.",                                \
      "Nothing, or write a name GDAL knows into it.")                                              \
    X(memo_table_version_03, note, 0, false, false,                                                \
      "The version byte is 03, but the table has memo fields and its `.DBT` lies beside it: "      \
      "dBASE III writes 83 there.",                                                                \
      "Nothing for most readers; dBASE III itself wants 83.")                                      \
    X(index_file_missing, note, 0, false, false,                                                   \
      "Byte 28 says dBASE IV (or FoxPro) keeps a production index, but no `T.MDX` (`T.CDX`) lies " \
      "beside the table: dBASE IV will refuse to open it.",                                        \
      "`hdrmend repair T.DBF --clear-index-flag` clears the flag; dBASE IV rebuilds its indexes "  \
      "on demand.")                                                                                \
    X(kind_not_judged, note, 0, false, true,                                                       \
      "A dBASE 7 table: its 48-byte field descriptors are not read, so it is named, not judged.",  \
      "Use dBASE 7's own tools; HDRMEND does not rebuild it.")                                     \
    X(table_locked, refusal, 1, false, false,                                                      \
      "Another program holds a lock on the table (repair and undo).",                              \
      "Close that program, then run the command again.")                                           \
    X(template_needed, refusal, 1, false, false,                                                   \
      "The table's own descriptors cannot rebuild its header (one is damaged, their end mark is "  \
      "lost, or the records fit no start behind it); each problem found follows.",                 \
      "Make a template as the message says: `hdrmend template T-NEW.DBF --from-records T.DBF` "    \
      "(from what the records tell), or with `--fields LIST` or `--like TABLE`, or with CREATE "   \
      "in dBASE III. Then run `hdrmend repair T.DBF T-NEW.DBF`.")                                  \
    X(kind_not_rebuilt, refusal, 1, false, false,                                                  \
      "Only headers of dBASE III's layout are rebuilt (the second sentence).",                     \
      "Use the tools of the program that made the table.")                                         \
    X(count_beyond_file, refusal, 1, false, false,                                                 \
      "The count given with `--count` is not the number of whole records.",                        \
      "Leave `--count` out (the records give the count), or add `--force` if you know better; "    \
      "the summary then says what the count does.")                                                \
    X(count_hides_records, refusal, 1, false, false,                                               \
      "The count given with `--count` is not the number of whole records.",                        \
      "Leave `--count` out (the records give the count), or add `--force` if you know better; "    \
      "the summary then says what the count does.")                                                \
    X(values_worse, refusal, 1, false, false,                                                      \
      "Under the header the repair would leave, a smaller share of the records' values would "     \
      "read as their types than under the header that stands: the repair would make the table "    \
      "worse (see [What the values must hold](#what-the-values-must-hold)).",                      \
      "Check the template's fields (or the table's own descriptors) against what the records "     \
      "hold.")                                                                                     \
    X(output_exists, refusal, 1, false, false,                                                     \
      "Something has the name given with `--output` (repair).", "Name a new file.")                \
    X(output_is_link, refusal, 1, false, false,                                                    \
      "Something has the name given with `--output` (repair).", "Name a new file.")                \
    X(memo_output_exists, refusal, 1, false, false,                                                \
      "The name the copy of the table's memo file would take beside NEW.DBF is taken (repair "     \
      "`--output`).",                                                                              \
      "Name another NEW.DBF, or move that file away.")                                             \
    X(memo_output_is_link, refusal, 1, false, false,                                               \
      "The name the copy of the table's memo file would take beside NEW.DBF is taken (repair "     \
      "`--output`).",                                                                              \
      "Name another NEW.DBF, or move that file away.")                                             \
    X(output_names_memo, refusal, 1, false, false,                                                 \
      "`--output` names the file the memo file's copy would be (repair).",                         \
      "Give `--output` a name with a table's extension, such as `NEW.DBF`.")                       \
    X(records_missing, refusal, 1, false, false,                                                   \
      "A count given with `--count --force` counts more records than the table holds, and a copy " \
      "holds exactly the counted records (repair `--output`).",                                    \
      "Leave `--count` out, or give the whole records the table holds.")                           \
    X(count_too_large, refusal, 1, false, false, "More whole records than 4,294,967,295.",         \
      "The file is not a table of that record length; check the template.")                        \
    X(undo_file_is_table, refusal, 1, false, false,                                                \
      "`--undo` (or the default name) names something an undo file must never replace.",           \
      "Name another undo file with `--undo`.")                                                     \
    X(undo_file_is_template, refusal, 1, false, false,                                             \
      "`--undo` (or the default name) names something an undo file must never replace.",           \
      "Name another undo file with `--undo`.")                                                     \
    X(undo_file_is_link, refusal, 1, false, false,                                                 \
      "`--undo` (or the default name) names something an undo file must never replace.",           \
      "Name another undo file with `--undo`.")                                                     \
    X(undo_file_not_regular, refusal, 1, false, false,                                             \
      "`--undo` (or the default name) names something an undo file must never replace.",           \
      "Name another undo file with `--undo`.")                                                     \
    X(undo_file_foreign, refusal, 1, false, false,                                                 \
      "`--undo` (or the default name) names something an undo file must never replace.",           \
      "Name another undo file with `--undo`.")                                                     \
    X(folder_too_deep, refusal, 1, false, false,                                                   \
      "The table lies in a folder whose path is longer than the system gives (4,096 bytes), and "  \
      "`--undo` names a file in another folder: the undo file could not find the table again.",    \
      "Leave out `--undo`, or name a file in the table's folder.")                                 \
    X(undo_file_is_memo, refusal, 1, false, false,                                                 \
      "The undo file's name, or the memo file's, leads to a file the repair writes otherwise "     \
      "(repair).",                                                                                 \
      "Name another undo file with `--undo`; give the memo file its own file.")                    \
    X(memo_file_is_table, refusal, 1, false, false,                                                \
      "The undo file's name, or the memo file's, leads to a file the repair writes otherwise "     \
      "(repair).",                                                                                 \
      "Name another undo file with `--undo`; give the memo file its own file.")                    \
    X(no_shape_index, refusal, 1, false, false,                                                    \
      "`--count shapes` found no `.shx`, or one whose size or stated length is not that of a "     \
      "whole index (repair).",                                                                     \
      "Give the count with `--count N`.")                                                          \
    X(shape_index_unusable, refusal, 1, false, false,                                              \
      "`--count shapes` found no `.shx`, or one whose size or stated length is not that of a "     \
      "whole index (repair).",                                                                     \
      "Give the count with `--count N`.")                                                          \
    X(undo_name_too_long, refusal, 1, false, false,                                                \
      "The table's name is so long that its undo file's name cannot be made beside it.",           \
      "Name an undo file with `--undo PATH`.")                                                     \
    X(undo_file_exists, refusal, 1, false, false,                                                  \
      "An earlier repair's undo file is in the way, and its table still holds bytes that repair "  \
      "wrote: replacing it could lose the only copy of the original bytes.",                       \
      "Undo that repair first (`hdrmend undo T.DBF.undo`), or name another undo file.")            \
    X(undo_file_still_needed, refusal, 1, false, false,                                            \
      "An earlier repair's undo file is in the way, and its table still holds bytes that repair "  \
      "wrote: replacing it could lose the only copy of the original bytes.",                       \
      "Undo that repair first (`hdrmend undo T.DBF.undo`), or name another undo file.")            \
    X(undo_file_too_large, refusal, 1, false, false,                                               \
      "The undo file is damaged or claims more than a repair writes (undo).",                      \
      "Keep the table as it is; the undo file cannot be trusted.")                                 \
    X(undo_file_unusable, refusal, 1, false, false,                                                \
      "The undo file is damaged or claims more than a repair writes (undo).",                      \
      "Keep the table as it is; the undo file cannot be trusted.")                                 \
    X(undo_names_itself, refusal, 1, false, false,                                                 \
      "The undo file was edited to name itself (undo).", "The undo file cannot be trusted.")       \
    X(undo_file_old_kind, refusal, 1, false, false, "An undo file of version 1 (undo).",           \
      "Make sure the path it names is the repaired table; `--force` puts the bytes back into it.") \
    X(not_the_repaired_file, refusal, 1, false, false,                                             \
      "Another file has the table's name now, a copy or a restore (undo).",                        \
      "Find the repaired table; `--force` puts the bytes back into this file anyway, and keeps "   \
      "the undo file.")                                                                            \
    X(table_changed, refusal, 1, false, false, "The table was changed since the repair (undo).",   \
      "Check the table; `--force` puts the old bytes back over the change and ends with status "   \
      "1.")                                                                                        \
    X(field_list_invalid, refusal, 2, false, false,                                                \
      "The `--fields` list breaks a rule (template; status 2): the item, its text and the rule.",  \
      "Mend that item; see [Making a template](#making-a-template).")                              \
    X(template_exists, refusal, 1, false, false, "Something has NEW.DBF's name (template).",       \
      "Name a new file.")                                                                          \
    X(template_is_link, refusal, 1, false, false, "Something has NEW.DBF's name (template).",      \
      "Name a new file.")                                                                          \
    X(like_descriptors_unsound, refusal, 1, false, false,                                          \
      "`--like` names a table whose descriptors cannot be copied; the reasons follow (template).", \
      "Name a sound copy, or give the fields with `--fields LIST`.")                               \
    X(like_fields_unfit, refusal, 1, false, false,                                                 \
      "A field of the `--like` table breaks a rule of the list, such as a type dBASE III lacks "   \
      "(template).",                                                                               \
      "Give the fields with `--fields LIST`, as dBASE III types.")                                 \
    X(records_tell_no_structure, refusal, 1, false, false,                                         \
      "`--from-records` found too few records, or no period of deletion flags that fits the "      \
      "file's size (template).",                                                                   \
      "Give the fields with `--fields LIST`, or copy them from a sister table with `--like "       \
      "TABLE`.")                                                                                   \
    X(not_the_repaired_memo_file, refusal, 1, false, false,                                        \
      "The memo file a repair mended is another file now, of another length, or its next free "    \
      "block changed since (undo).",                                                               \
      "Check the memo file; `--force` puts the old bytes back into another file at the path or "   \
      "over a changed block, never at another length.")                                            \
    X(memo_length_changed, refusal, 1, false, false,                                               \
      "The memo file a repair mended is another file now, of another length, or its next free "    \
      "block changed since (undo).",                                                               \
      "Check the memo file; `--force` puts the old bytes back into another file at the path or "   \
      "over a changed block, never at another length.")                                            \
    X(memo_changed, refusal, 1, false, false,                                                      \
      "The memo file a repair mended is another file now, of another length, or its next free "    \
      "block changed since (undo).",                                                               \
      "Check the memo file; `--force` puts the old bytes back into another file at the path or "   \
      "over a changed block, never at another length.")                                            \
    X(length_changed, refusal, 1, false, false,                                                    \
      "The table's length changed since the repair: nothing can be put back safely (undo, forced " \
      "or not).",                                                                                  \
      "Restore the table from a copy.")                                                            \
    X(file_failed, failure, 2, false, false,                                                       \
      "A file could not be opened, read or written, and the table was not changed (an undo file "  \
      "put in place for it is removed again).",                                                    \
      "Mend the cause the message names (a missing file, permissions, a full disk), then run the " \
      "command again.")                                                                            \
    X(half_written, failure, 2, false, false,                                                      \
      "The repair failed after it began writing to the table, which may be half repaired "         \
      "(repair).",                                                                                 \
      "Run the `hdrmend undo` it names (the JSON's `undo_command`): it puts back every byte, "     \
      "even of a half-written repair.")                                                            \
    X(half_put_back, failure, 2, false, false,                                                     \
      "The undo failed after it began writing; the table is put back only in part, and the undo "  \
      "file is kept (undo).",                                                                      \
      "Run the same `hdrmend undo` again once the cause is mended.")                               \
    X(undo_file_not_removed, failure, 2, false, false,                                             \
      "The table is as it was before the repair, but its undo file could not be removed (undo).",  \
      "Remove the undo file by hand.")                                                             \
    X(stale_undo_file_replaced, repair_note, 0, false, false,                                      \
      "An undo file of an earlier repair that the table no longer holds was replaced.",            \
      "Nothing.")                                                                                  \
    X(end_byte_written, repair_note, 0, false, false, "A 1A was written where the records end.",   \
      "Nothing.")                                                                                  \
    X(flags_mended, repair_note, 0, false, false,                                                  \
      "Deletion flags that were neither a blank nor `*` were set to a blank (`--mend-flags`).",    \
      "Nothing; undo puts them back.")                                                             \
    X(code_page_given, repair_note, 0, false, false,                                               \
      "Byte 29 was set to the code page `--codepage` names.", "Nothing.")                          \
    X(code_page_kept, repair_note, 0, false, false,                                                \
      "Byte 29, which survived the damage, was kept.", "Nothing.")                                 \
    X(code_page_from_template, repair_note, 0, false, false,                                       \
      "Byte 29 was taken from the template.", "Nothing.")                                          \
    X(code_page_from_file, repair_note, 0, false, false,                                           \
      "Byte 29 was taken from the .cpg beside the table, or left 00 where that names none byte "   \
      "29 can hold.",                                                                              \
      "Nothing.")                                                                                  \
    X(index_flag_clear, repair_note, 0, false, false,                                              \
      "Byte 28 held no production index flag, and was left as it was.", "Nothing.")                \
    X(index_flag_cleared, repair_note, 0, false, false,                                            \
      "The production index flag in byte 28 was cleared (`--clear-index-flag`).",                  \
      "Nothing; undo puts it back.")                                                               \
    X(memo_next_free_mended, repair_note, 0, false, false,                                         \
      "The memo file's next free block was set to the end of its blocks.",                         \
      "Nothing; undo puts it back.")                                                               \
    X(changed_since_repair, undo_note, 1, false, false,                                            \
      "The ranges had changed since the repair; the old bytes were put back over them "            \
      "(`--force`).",                                                                              \
      "Check the table: what else changed cannot be told.")                                        \
    X(keep_asked, undo_note, 0, false, false, "The undo file was kept, as `--keep` asks.",         \
      "Nothing.")                                                                                  \
    X(not_put_back, undo_note, 1, false, false, "Nothing was put back; the undo file is kept.",    \
      "Mend the cause the refusal or failure names.")                                              \
    X(not_vouched_for, undo_note, 1, false, false,                                                 \
      "The undo file is kept: the ranges had changed since the repair.", "Check the table.")       \
    X(put_back_in_part, undo_note, 2, false, false,                                                \
      "The table is put back only in part; the undo file is kept.", "Run the same undo again.")    \
    X(removal_failed, undo_note, 2, false, false,                                                  \
      "The table is put back, but its undo file could not be removed.",                            \
      "Remove the undo file by hand.")                                                             \
    X(file_may_be_elsewhere, undo_note, 0, false, false,                                           \
      "The undo file is kept: put back with `--force` into a file it cannot tell is the one "      \
      "repaired.",                                                                                 \
      "Undo again where the repaired file is.")

// The rows of the list write a kind as a bare name, and the table in problem_codes.cpp puts
// `CodeKind::` before it, so an enumerator and the rows that use it must be renamed together. A
// new kind also needs its case in code_kind_name: without one it would be printed as "note". The
// printed names are not always the enumerators' spelling: repair_note is told as "repair note",
// with a blank.
enum class CodeKind {
    // Each row of this kind has status 1. The kind reaches beyond the table's own bytes: the memo
    // file, the shapefile's parts and a template given to check have their problems here too. Some
    // are faults that repair also refuses by; these stay problems and have also_refusal set, and
    // get no second row as a refusal.
    problem,      // check: damage found (status 1)
    // Each row of this kind has status 0, so a table with notes alone does not fail a check. That
    // is not to say that every reader takes the table: code_page_not_stated tells of readers that
    // fail at a record, and index_file_missing of a dBASE IV that will not open it. To turn a note
    // into a problem, change the kind and the status in its row together, as nothing derives one
    // from the other.
    note,         // check: worth knowing, no damage
    // The rows have status 1, but for field_list_invalid, which has 2. Cases that share a sentence
    // can still have codes of their own, such as output_exists and output_is_link, so that a
    // program can tell them apart where a reader need not. Whether `--force` gets past a refusal
    // is told only in the row's texts: table_changed names it as a way on, while length_changed
    // holds whether forced or not.
    refusal,      // repair, undo or template refused, nothing written
    // The status does not tell in what state the table was left; the code does. After file_failed
    // the table is unchanged, after half_written it may be half repaired, after half_put_back it
    // is put back only in part, and after undo_file_not_removed it is wholly put back and just the
    // undo file is left over. A program that acts on a failure must therefore look at the code and
    // not at the 2 alone.
    failure,      // a file could not be read or written (status 2)
    // Each row of this kind has status 0, since it tells of a repair that went through. Some tell
    // that a byte was left alone: index_flag_clear means that byte 28 held no flag and was not
    // touched, index_flag_cleared that the flag was taken out. The four code_page_ codes of this
    // kind tell where byte 29 came from: the option, the old header, the template or the .cpg
    // file.
    repair_note,  // what a repair did beside the bytes of its plan
    // The one kind whose rows take all three statuses, so the status must be read from the row.
    // keep_asked and file_may_be_elsewhere have 0, as the bytes are back and the undo file stays
    // on purpose; changed_since_repair, not_put_back and not_vouched_for have 1; put_back_in_part
    // and removal_failed have 2, like the failures half_put_back and undo_file_not_removed, which
    // tell of the same two outcomes.
    undo_note,    // why an undo kept its undo file, or what it could not vouch for
};

// One row of the list as data. The members stand in the order of the macro's arguments, because
// the table is filled by position: the row of count_mismatch becomes {"count_mismatch",
// CodeKind::problem, 1, false, false, ...}. The two flags stand side by side with the same type,
// so swapping them here or in a row would still compile and exchange their meanings without a
// word. The texts are views of string literals, which live as long as the program, so a row can be
// copied and kept freely.
struct CodeEntry {
    // Made from the row's first argument, so it has the form of a C++ identifier: no blank, no
    // hyphen, no digit at the front. No two rows can have the same text, since the second would
    // define its constant in `codes` again and not compile; a search can therefore stop at the
    // first match.
    std::string_view code;
    // A code has one kind even where it is told in more than one place. zeroed_records is a
    // problem of check, and its meaning says that the repair summary has it as a note too;
    // line_ends_converted is a problem that repair also refuses by. Code that sorts messages by
    // this member alone would place such codes only under problem.
    CodeKind kind;
    // One of 0, 1 and 2 in the rows. It is written out for each code because the kind does not
    // settle it: among the refusals field_list_invalid has 2 where the others have 1, and the undo
    // notes have all three values.
    int status;         // the exit status the code gives, where it is the reason a run ends
    // Set for line_ends_converted, template_unusable, template_fields_differ,
    // template_records_not_found and template_kind_differs. It is false for the codes whose kind
    // is refusal already, such as table_locked, so whoever wants every code that repair can refuse
    // by must take both: the rows of that kind and the rows with this flag.
    bool also_refusal;  // a problem check finds that repair also refuses by
    // Set for file_too_short, end_mark_missing, descriptors_damaged and kind_not_judged; the last
    // is a note, so the flag does not follow from the kind. Damage that still leaves descriptors
    // to work from does not set it: with end_mark_lost they are all sound and just the mark behind
    // them is gone, and with descriptor_length_damaged the one wrong length can be worked out from
    // the record length and the values. A new code about descriptors should be decided by the same
    // question.
    bool tells_descriptors_unusable;
    // Not unique to a code: codes of one group repeat the same text, as the four memo pointer
    // codes do, from memo_pointer_unreadable to memo_cut_short, and shape_file_short with
    // shape_file_length_differs. A change to one of them has to be made in each row of its group,
    // or they drift apart. Text between backticks gives file names, commands or a sample of a
    // message, and the numbers in such a sample belong to the example and not to the table at
    // hand.
    std::string_view meaning;
    // Filled in every row; where there is nothing to do it says "Nothing." and is not left empty.
    // T.DBF, T-NEW.DBF and NEW.DBF stand for the user's own names and are not replaced here. Some
    // texts hold a Markdown link to a heading, such as `#a-mended-copy` or `#making-a-template`,
    // so the heading and the link have to change together, and a place that prints the text as it
    // is shows the link's marks too.
    std::string_view mend;
};

// Each code's text, named as the code: codes::count_mismatch is "count_mismatch".
namespace codes {
// Takes all seven arguments though it uses the first alone, because the list hands each row over
// whole; an eighth column in the list means an eighth parameter here and in HDRMEND_CODE_ROW.
// `inline` makes each constant one object for the whole program, however many sources include the
// header. As a char array with its closing zero it serves both as a `const char*`, the form
// PointerFault in memo_file.cpp keeps, and as a string_view.
#define HDRMEND_CODE_TEXT(code, kind, status, refusal, descriptors, meaning, mend) \
    inline constexpr char code[] = #code;
HDRMEND_CODES(HDRMEND_CODE_TEXT)
#undef HDRMEND_CODE_TEXT
}  // namespace codes

// Every code, in the table's order.
std::span<const CodeEntry> code_table();
// The row of `code`; none for a code the table does not hold.
std::optional<CodeEntry> code_entry(std::string_view code);
// The kind's name as the README's and the manual page's tables write it ("problem", "note",
// "refusal", "failure", "repair note", "undo note").
std::string_view code_kind_name(CodeKind kind);
