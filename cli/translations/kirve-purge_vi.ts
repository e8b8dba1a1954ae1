<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="vi">
<context>
    <name>KirvePurge</name>
    <message>
        <location filename="../../work/main/cli/ending.cpp" line="16"/>
        <source>the purge may or may not have been committed; run the same command with --dry-run to see which (counts of 0: it was)</source>
        <translation>không biết việc xóa đã được ghi nhận hay chưa; hãy chạy lại đúng lệnh đó với --dry-run để biết (số dòng bằng 0: đã ghi nhận)</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/ending.cpp" line="23"/>
        <source>nothing was put back</source>
        <translation>không có gì được đưa trở lại</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/ending.cpp" line="41"/>
        <source>interrupted after the commit: the year is back</source>
        <translation>bị ngắt sau khi đã ghi nhận: năm đó đã được đưa trở lại</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/ending.cpp" line="42"/>
        <source>interrupted after the commit: the purge is done</source>
        <translation>bị ngắt sau khi đã ghi nhận: việc xóa đã xong</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/ending.cpp" line="47"/>
        <source>interrupted: the connection is dropped before the commit, so the server rolls the inserts back; nothing was put back</source>
        <translation>bị ngắt: kết nối bị cắt trước khi ghi nhận nên máy chủ hủy các dòng thêm vào; không có gì được đưa trở lại</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/ending.cpp" line="49"/>
        <source>interrupted: the inserts were rolled back, nothing was put back</source>
        <translation>bị ngắt: các dòng thêm vào đã được hủy, không có gì được đưa trở lại</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/ending.cpp" line="52"/>
        <source>interrupted: the connection is dropped before the commit, so the server rolls the purge back; nothing was deleted</source>
        <translation>bị ngắt: kết nối bị cắt trước khi ghi nhận nên máy chủ hủy việc xóa; không có gì bị xóa</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/ending.cpp" line="54"/>
        <source>interrupted: the purge was rolled back, nothing was deleted</source>
        <translation>bị ngắt: việc xóa đã được hủy, không có gì bị xóa</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/ending.cpp" line="23"/>
        <location filename="../../work/main/cli/ending.cpp" line="72"/>
        <source>nothing was deleted</source>
        <translation>không có gì bị xóa</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/ending.cpp" line="13"/>
        <source>the year may or may not have been put back; run the same command with --dry-run to see which (a refusal that names the year&apos;s rows in the database: it was)</source>
        <translation>không biết năm đó đã được đưa trở lại hay chưa; hãy chạy lại đúng lệnh đó với --dry-run để biết (bị từ chối vì cơ sở dữ liệu đã có các dòng của năm: đã đưa trở lại)</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/ending.cpp" line="60"/>
        <source>interrupted after the commit request was sent: </source>
        <translation>bị ngắt sau khi đã gửi yêu cầu ghi nhận: </translation>
    </message>
    <message>
        <location filename="../../work/main/cli/ending.cpp" line="61"/>
        <source>the connection was lost after the commit request was sent: </source>
        <translation>mất kết nối sau khi đã gửi yêu cầu ghi nhận: </translation>
    </message>
    <message>
        <location filename="../../work/main/cli/exitstatus.h" line="32"/>
        <source>Done.</source>
        <translation>Đã xong.</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/exitstatus.h" line="34"/>
        <source>A database error, or a backup that failed; the server&apos;s message is on standard error and nothing was deleted (with --restore-year, nothing was put back).</source>
        <translation>Lỗi cơ sở dữ liệu, hoặc sao lưu không thành; thông báo của máy chủ ở đầu ra lỗi chuẩn và không có gì bị xóa (với --restore-year, không có gì được đưa trở lại).</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/exitstatus.h" line="40"/>
        <source>The commit request was sent and its answer never came (the connection was lost, or the program was ended at once while it waited): the purge may or may not have been committed. The same command with --dry-run tells which (counts of 0: it was; with --restore-year, a refusal that names the year&apos;s rows: it was).</source>
        <translation>Đã gửi yêu cầu ghi nhận nhưng không nhận được trả lời (mất kết nối, hoặc chương trình bị dừng ngay khi đang chờ): không biết việc xóa đã được ghi nhận hay chưa. Chạy lại đúng lệnh đó với --dry-run để biết (số dòng bằng 0: đã ghi nhận; với --restore-year, bị từ chối vì đã có các dòng của năm: đã ghi nhận).</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/exitstatus.h" line="50"/>
        <source>Interrupted by Ctrl+C, SIGTERM or SIGHUP before the commit: the statement was cancelled and rolled back, nothing was deleted (with --restore-year, nothing was put back).</source>
        <translation>Bị ngắt bằng Ctrl+C, SIGTERM hoặc SIGHUP trước khi ghi nhận: câu lệnh đã được dừng và hủy, không có gì bị xóa (với --restore-year, không có gì được đưa trở lại).</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/exitstatus.h" line="38"/>
        <source>A usage error, named on standard error, or an incomplete server.txt; nothing was touched.</source>
        <translation>Dùng lệnh sai (nêu ở đầu ra lỗi chuẩn), hoặc server.txt thiếu thông tin; không có gì bị động đến.</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/exitstatus.h" line="47"/>
        <source>--compact was refused, failed or was interrupted: the database is at its name as it was before the compaction, and nothing of the new file is left. A purge asked for with it is done when the report lists its tables.</source>
        <translation>--compact bị từ chối, không thành hoặc bị ngắt: cơ sở dữ liệu vẫn ở tên của nó như trước khi thu gọn, và không còn gì của tệp mới. Việc xóa yêu cầu cùng lúc đã xong khi báo cáo liệt kê các bảng của nó.</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/main.cpp" line="46"/>
        <source> (see --help)</source>
        <translation> (xem --help)</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/main.cpp" line="52"/>
        <source>argument %1 is not UTF-8 text, as names are read here; give it in UTF-8</source>
        <translation>đối số %1 không phải văn bản UTF-8, mà chương trình đọc tên theo UTF-8; hãy đưa vào bằng UTF-8</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/options.cpp" line="28"/>
        <source>%1 or %2</source>
        <translation>%1 hoặc %2</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/options.cpp" line="60"/>
        <source>
Exit status:
</source>
        <translation>
Mã thoát:
</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/options.cpp" line="71"/>
        <source>
Kinds, in the order they are deleted, each with its caption in the window and its
tables:
</source>
        <translation>
Các loại dữ liệu, theo thứ tự xóa, mỗi loại kèm nhãn trên cửa sổ và các bảng:
</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/options.cpp" line="79"/>
        <source>  %1every kind above
</source>
        <translation>  %1mọi loại ở trên
</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/options.cpp" line="80"/>
        <source>
Without --database the database is found as the window finds it: through the server
named in server.txt in the current folder, else DATA/QEN.FDB there, opened by the
embedded engine. The SYSDBA password is ISC_PASSWORD when set, else masterkey.

A preview names the triggers and foreign keys that change other rows when a purged
table&apos;s rows are deleted; a purge names them on standard error before it starts.

Once committed, a purge reads the purged tables, which removes the old versions of the
deleted rows that Firebird keeps until something reads past them; without that, the
next reader of those tables pays for it. When a transaction older than the purge is
still active, it keeps them alive: the reading is skipped and the transaction named.
</source>
        <translation>
Không có --database thì cơ sở dữ liệu được tìm như cửa sổ chương trình tìm: qua
máy chủ ghi trong server.txt ở thư mục hiện tại, nếu không có thì là
DATA/QEN.FDB ở đó, mở bằng engine nhúng. Mật khẩu SYSDBA lấy từ ISC_PASSWORD
nếu có, nếu không thì là masterkey.

Khi xem trước, chương trình nêu các trigger và khóa ngoại sẽ thay đổi những
dòng khác khi dòng của một bảng bị xóa; khi xóa, chương trình nêu chúng ở đầu
ra lỗi chuẩn trước khi bắt đầu.

Sau khi ghi nhận, chương trình đọc các bảng vừa xóa, để dọn các phiên bản cũ
của những dòng đã xóa mà Firebird giữ cho đến khi có ai đọc qua chúng; nếu
không, người đọc tiếp theo của các bảng đó phải chịu việc này. Khi còn một giao
dịch cũ hơn việc xóa đang chạy, giao dịch đó giữ chúng lại: việc đọc được bỏ
qua và giao dịch đó được nêu tên.
</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/options.cpp" line="305"/>
        <source>--database-moved goes with --restore-year</source>
        <translation>--database-moved đi cùng --restore-year</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/options.cpp" line="309"/>
        <source>--restore-year needs the archive&apos;s file name</source>
        <translation>--restore-year cần tên tệp của bản lưu trữ</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/options.cpp" line="313"/>
        <source>--restore-year goes without --%1: the archive says the year and the kinds, and nothing else is done in the same run</source>
        <translation>--restore-year không đi cùng --%1: bản lưu trữ cho biết năm và các loại dữ liệu, và lần chạy đó không làm gì khác</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/options.cpp" line="363"/>
        <source>Deletes one year&apos;s data of the chosen kinds from an accounting database, in one
statement committed at once, and prints the rows deleted from each table and their
total. With --dry-run it counts those rows instead and deletes nothing.</source>
        <translation>Xóa dữ liệu một năm thuộc các loại đã chọn khỏi cơ sở dữ liệu kế toán, bằng một
câu lệnh được ghi nhận ngay, rồi in số dòng đã xóa ở từng bảng và tổng số. Với
--dry-run, chương trình chỉ đếm các dòng đó và không xóa gì.</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/options.cpp" line="146"/>
        <source>The year to delete: a whole number, 0 and negative years too. Required.</source>
        <translation>Năm cần xóa: một số nguyên, kể cả 0 và năm âm. Bắt buộc.</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/options.cpp" line="150"/>
        <source>A kind of data to delete: %1 (see below). Repeat the option or separate kinds with commas. Required.</source>
        <translation>Loại dữ liệu cần xóa: %1 (xem bên dưới). Lặp lại tùy chọn hoặc ngăn các loại bằng dấu phẩy. Bắt buộc.</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/options.cpp" line="156"/>
        <source>The database: a file path, opened by the embedded engine, or host:path or host/port:path, through that Firebird server.</source>
        <translation>Cơ sở dữ liệu: đường dẫn tệp, mở bằng engine nhúng, hoặc host:path hay host/port:path (máy chủ, cổng, đường dẫn), qua máy chủ Firebird đó.</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/options.cpp" line="161"/>
        <source>Count the rows of that year in each table, in a read-only transaction; delete nothing.</source>
        <translation>Đếm các dòng của năm đó ở từng bảng, trong một giao dịch chỉ đọc; không xóa gì.</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/options.cpp" line="165"/>
        <source>Before anything is deleted, a full backup of the database into this file, written on this machine by kirve-purge (a server sends the backup here), in the format gbak -c restores. The purge starts only once it is complete; an existing file is never replaced.</source>
        <translation>Trước khi xóa bất cứ gì, sao lưu toàn bộ cơ sở dữ liệu vào tệp này, do kirve-purge ghi trên máy này (máy chủ gửi bản sao lưu về đây), theo định dạng gbak -c khôi phục được. Việc xóa chỉ bắt đầu khi bản sao lưu đã xong; tệp đã có không bao giờ bị ghi đè.</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/options.cpp" line="171"/>
        <source>Before anything is deleted, the year&apos;s archive in this new database: the database as it is, with only that year&apos;s rows in each table of the kinds chosen, for the accounting program to open. Embedded, a file on this machine; through a server, the path on the server. The purge commits only when it deletes from each table the rows the archive holds. With --dry-run, what the archive would hold.</source>
        <translation>Trước khi xóa bất cứ gì, lưu trữ năm đó vào cơ sở dữ liệu mới này: cơ sở dữ liệu như hiện có, nhưng mỗi bảng thuộc các loại đã chọn chỉ giữ các dòng của năm đó, để chương trình kế toán mở được. Với engine nhúng, đây là tệp trên máy này; qua máy chủ, là đường dẫn trên máy chủ. Việc xóa chỉ được ghi nhận khi số dòng xóa ở từng bảng đúng bằng số dòng bản lưu trữ giữ. Với --dry-run, cho biết bản lưu trữ sẽ giữ những gì.</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/options.cpp" line="184"/>
        <source>After the purge, or alone without --year and --kind, rebuild the database into a new file that holds only its live data and put it in place of the old one, which is kept beside it, its name ending in %1, unless --backup or --remove-old is given. Only with the database to itself, embedded or through a server on this machine.</source>
        <translation>Sau khi xóa, hoặc riêng mình không có --year và --kind, dựng lại cơ sở dữ liệu vào một tệp mới chỉ chứa dữ liệu còn dùng và đặt nó vào chỗ tệp cũ; tệp cũ được giữ bên cạnh, tên kết thúc bằng %1, trừ khi có --backup hoặc --remove-old. Chỉ khi không ai khác dùng cơ sở dữ liệu, với engine nhúng hoặc qua máy chủ trên chính máy này.</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/options.cpp" line="191"/>
        <source>With --compact: remove the old file once the new one is in place, even without --backup.</source>
        <translation>Với --compact: xóa tệp cũ khi tệp mới đã vào chỗ, kể cả khi không có --backup.</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/options.cpp" line="194"/>
        <source>Instead of a purge, put back the year that this archive, made by --archive, holds: every row of its year in the tables of the kinds it holds, as it was, in one transaction committed once. Refused before anything is written when the database holds rows of that year in any of those tables, or is not the database the archive was made from. Embedded, a file on this machine; through a server, the path on the server. The archive is only read. With --dry-run, what would come back.</source>
        <translation>Thay vì xóa, đưa trở lại năm mà bản lưu trữ này (do --archive tạo) giữ: mọi dòng của năm đó trong các bảng thuộc các loại nó giữ, nguyên như cũ, trong một giao dịch ghi nhận một lần. Bị từ chối trước khi ghi bất cứ gì khi cơ sở dữ liệu đã có dòng của năm đó ở bất kỳ bảng nào trong số đó, hoặc không phải cơ sở dữ liệu đã tạo ra bản lưu trữ. Với engine nhúng, đây là tệp trên máy này; qua máy chủ, là đường dẫn trên máy chủ. Bản lưu trữ chỉ được đọc. Với --dry-run, cho biết những gì sẽ được đưa trở lại.</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/options.cpp" line="203"/>
        <source>With --restore-year: the database was moved or copied to another file since the archive was made; put the year back into it all the same.</source>
        <translation>Với --restore-year: cơ sở dữ liệu đã được chuyển hoặc chép sang tệp khác từ khi tạo bản lưu trữ; vẫn đưa năm đó trở lại vào đó.</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/options.cpp" line="207"/>
        <source>Print the result as one JSON object, whatever the outcome: outcome, year, kinds, dryRun, tables (table and rows, in the order deleted), total, sideEffects, and what was made (backup, archive, compaction); kirve-purge(1) lists every key.</source>
        <translation>In kết quả thành một đối tượng JSON, dù kết cục thế nào: outcome, year, kinds, dryRun, tables (table và rows, theo thứ tự xóa), total, sideEffects, và những gì đã tạo (backup, archive, compaction); kirve-purge(1) liệt kê mọi khóa.</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/options.cpp" line="224"/>
        <source>--remove-old goes with --compact</source>
        <translation>--remove-old đi cùng --compact</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/options.cpp" line="261"/>
        <source>--compact goes with a purge or alone: a preview changes nothing</source>
        <translation>--compact đi cùng việc xóa hoặc riêng mình: xem trước không thay đổi gì</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/options.cpp" line="283"/>
        <source>--archive goes with a purge: give --year and --kind</source>
        <translation>--archive đi cùng việc xóa: hãy cho --year và --kind</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/options.cpp" line="293"/>
        <source>--archive and --backup name the same file</source>
        <translation>--archive và --backup chỉ cùng một tệp</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/options.cpp" line="180"/>
        <source>After the purge, leave the old versions of the deleted rows for the next reader of those tables instead of reading the tables to collect them.</source>
        <translation>Sau khi xóa, để lại các phiên bản cũ của những dòng đã xóa cho người đọc tiếp theo của các bảng đó, thay vì đọc các bảng để dọn chúng.</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/options.cpp" line="348"/>
        <source>unexpected argument &apos;%1&apos;</source>
        <translation>đối số thừa &apos;%1&apos;</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/options.cpp" line="352"/>
        <source>--%1 is given more than once</source>
        <translation>--%1 được đưa quá một lần</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/options.cpp" line="229"/>
        <source>--year is required</source>
        <translation>cần có --year</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/options.cpp" line="232"/>
        <source>--year: &apos;%1&apos; is not a whole number from %2 to %3</source>
        <translation>--year: &apos;%1&apos; không phải số nguyên từ %2 đến %3</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/options.cpp" line="239"/>
        <source>--kind is required: %1</source>
        <translation>cần có --kind: %1</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/options.cpp" line="243"/>
        <source>--kind: unknown kind &apos;%1&apos;; choose %2</source>
        <translation>--kind: không có loại &apos;%1&apos;; hãy chọn %2</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/options.cpp" line="255"/>
        <source>--database: &apos;%1&apos; is not a path, host:path or host/port:path</source>
        <translation>--database: &apos;%1&apos; không phải đường dẫn, host:path hay host/port:path</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/options.cpp" line="273"/>
        <source>--backup goes with a purge: a preview changes nothing to back up</source>
        <translation>--backup chỉ dùng khi xóa: xem trước không thay đổi gì nên không cần sao lưu</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/options.cpp" line="275"/>
        <source>--backup needs a file name</source>
        <translation>--backup cần tên tệp</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/options.cpp" line="281"/>
        <source>--archive needs a file name</source>
        <translation>--archive cần tên tệp</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/purgecommand.cpp" line="38"/>
        <location filename="../../work/main/cli/restorecommand.cpp" line="118"/>
        <source>Counting %1 (%2 of %3)...</source>
        <translation>Đang đếm %1 (%2/%3)...</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/purgecommand.cpp" line="39"/>
        <source>; the preview is done</source>
        <translation>; việc xem trước đã xong</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/purgecommand.cpp" line="41"/>
        <source>Deleting %1 (%2 of %3)...</source>
        <translation>Đang xóa %1 (%2/%3)...</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/purgecommand.cpp" line="42"/>
        <source>; the purge is done</source>
        <translation>; việc xóa đã xong</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/ending.cpp" line="93"/>
        <source>the database is compacted</source>
        <translation>cơ sở dữ liệu đã được thu gọn</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/ending.cpp" line="96"/>
        <source>interrupted: %1</source>
        <translation>bị ngắt: %1</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/purgecommand.cpp" line="49"/>
        <source>Compacting: rebuilding the database into a new file...</source>
        <translation>Đang thu gọn: dựng lại cơ sở dữ liệu vào tệp mới...</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/purgecommand.cpp" line="51"/>
        <source>Compacting: finishing the new file...</source>
        <translation>Đang thu gọn: hoàn tất tệp mới...</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/purgecommand.cpp" line="53"/>
        <source>Compacting: checking the new file against the database...</source>
        <translation>Đang thu gọn: đối chiếu tệp mới với cơ sở dữ liệu...</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/purgecommand.cpp" line="57"/>
        <source>Compacting: putting the new file in place...</source>
        <translation>Đang thu gọn: đặt tệp mới vào chỗ...</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/purgecommand.cpp" line="64"/>
        <source>Archiving: restoring the copy...</source>
        <translation>Đang lưu trữ: khôi phục bản sao...</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/purgecommand.cpp" line="66"/>
        <source>Archiving: deleting the other years from the copy...</source>
        <translation>Đang lưu trữ: xóa các năm khác khỏi bản sao...</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/purgecommand.cpp" line="68"/>
        <source>Archiving: copying the year into a file of its own...</source>
        <translation>Đang lưu trữ: chép năm sang một tệp riêng...</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/purgecommand.cpp" line="72"/>
        <source>Archiving: counting the archive&apos;s rows...</source>
        <translation>Đang lưu trữ: đếm các dòng của bản lưu trữ...</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/purgecommand.cpp" line="82"/>
        <source>another run of kirve-purge is compacting it now; try again once it has finished</source>
        <translation>một lần chạy khác của kirve-purge đang thu gọn nó; hãy thử lại khi lần đó xong</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/purgecommand.cpp" line="84"/>
        <source>it is shut down for maintenance, or another program holds the one attachment its maintenance allows; gfix -online brings it back</source>
        <translation>nó đang tắt để bảo trì, hoặc một chương trình khác đang giữ kết nối duy nhất mà chế độ bảo trì cho phép; gfix -online đưa nó trở lại hoạt động</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/purgecommand.cpp" line="86"/>
        <source>Cannot open %1: %2 (%3)</source>
        <translation>Không mở được %1: %2 (%3)</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/purgecommand.cpp" line="89"/>
        <location filename="../../work/main/cli/restorecommand.cpp" line="86"/>
        <source>Cannot open %1: %2</source>
        <translation>Không mở được %1: %2</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/purgecommand.cpp" line="93"/>
        <source>another purge of this database deleted these rows first; the server says: %1</source>
        <translation>một lần xóa khác trên cơ sở dữ liệu này đã xóa các dòng đó trước; máy chủ báo: %1</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/purgecommand.cpp" line="98"/>
        <source>the database refused the deletion: %1</source>
        <translation>cơ sở dữ liệu từ chối việc xóa: %1</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/purgecommand.cpp" line="99"/>
        <source>the database refused the count: %1</source>
        <translation>cơ sở dữ liệu từ chối việc đếm: %1</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/purgecommand.cpp" line="382"/>
        <location filename="../../work/main/cli/restorecommand.cpp" line="142"/>
        <source>the report could not be written to standard output (%1)%2</source>
        <translation>không ghi được báo cáo ra đầu ra chuẩn (%1)%2</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/purgecommand.cpp" line="344"/>
        <source>Backing up</source>
        <translation>Đang sao lưu</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/purgecommand.cpp" line="344"/>
        <source>Copying for the archive</source>
        <translation>Đang sao chép để lưu trữ</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/purgecommand.cpp" line="350"/>
        <source>Archiving: deleting the other years from %1 (%2 of %3)...</source>
        <translation>Đang lưu trữ: xóa các năm khác khỏi %1 (%2/%3)...</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/purgecommand.cpp" line="364"/>
        <source>Compacting: backing up %1 MB...</source>
        <translation>Đang thu gọn: sao lưu %1 MB...</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/ending.cpp" line="80"/>
        <source>interrupted: the database was not compacted</source>
        <translation>bị ngắt: cơ sở dữ liệu chưa được thu gọn</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/ending.cpp" line="28"/>
        <source>the purge is done; the database was not compacted</source>
        <translation>việc xóa đã xong; cơ sở dữ liệu chưa được thu gọn</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/ending.cpp" line="29"/>
        <location filename="../../work/main/cli/ending.cpp" line="94"/>
        <source>the database was not compacted</source>
        <translation>cơ sở dữ liệu chưa được thu gọn</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/purgecommand.cpp" line="263"/>
        <source>the new file is in place, but it did not open at its name: %1; the old file is kept as %2</source>
        <translation>tệp mới đã vào chỗ nhưng không mở được ở tên của nó: %1; tệp cũ được giữ là %2</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/purgecommand.cpp" line="208"/>
        <source>the backup made before it is %1</source>
        <translation>bản sao lưu đã làm trước đó là %1</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/purgecommand.cpp" line="210"/>
        <location filename="../../work/main/cli/purgecommand.cpp" line="320"/>
        <source>the archive made before it is %1</source>
        <translation>bản lưu trữ đã làm trước đó là %1</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/ending.cpp" line="78"/>
        <source>interrupted after the commit: the purge is done; the database was not compacted</source>
        <translation>bị ngắt sau khi đã ghi nhận: việc xóa đã xong; cơ sở dữ liệu chưa được thu gọn</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/purgecommand.cpp" line="290"/>
        <source>Collecting the old versions of the deleted rows...</source>
        <translation>Đang dọn các phiên bản cũ của những dòng đã xóa...</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/report.cpp" line="150"/>
        <source>total</source>
        <translation>tổng</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/report.cpp" line="169"/>
        <source>backup  %1 bytes  %2
</source>
        <translation>bản sao lưu  %1 byte  %2
</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/report.cpp" line="171"/>
        <source>archive  %1 bytes  %2
</source>
        <translation>bản lưu trữ  %1 byte  %2
</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/report.cpp" line="172"/>
        <source>archive  %1  would hold
</source>
        <translation>bản lưu trữ  %1  sẽ giữ
</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/report.cpp" line="175"/>
        <source>  not whole in the archive: %1
</source>
        <translation>  không còn nguyên trong bản lưu trữ: %1
</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/report.cpp" line="182"/>
        <source>compacted  %1 bytes, from %2  %3
</source>
        <translation>đã thu gọn  %1 byte, từ %2  %3
</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/report.cpp" line="187"/>
        <source>old file kept  %1
</source>
        <translation>tệp cũ được giữ  %1
</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/report.cpp" line="224"/>
        <source>archive  %1  %2 (%3), made by %4 at %5 from %6
</source>
        <translation>bản lưu trữ  %1  %2 (%3), do %4 tạo lúc %5 từ %6
</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/report.cpp" line="276"/>
        <source>note: </source>
        <translation>lưu ý: </translation>
    </message>
    <message>
        <location filename="../../work/main/cli/report.cpp" line="283"/>
        <source>%1 is the archive that this run made before it was ended, and it is left though nothing was deleted: delete it</source>
        <translation>%1 là bản lưu trữ do lần chạy này tạo ra trước khi bị dừng, và nó còn lại dù không có gì bị xóa: hãy xóa nó</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/report.cpp" line="287"/>
        <source>%1 is an unfinished archive that this run made and could not remove: it is not an archive of the year; delete it</source>
        <translation>%1 là bản lưu trữ dở dang do lần chạy này tạo ra nhưng không xóa được: đó không phải bản lưu trữ của năm; hãy xóa nó</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/report.cpp" line="292"/>
        <source>%1 is a copy of the database that this run made for the archive and could not remove: delete it</source>
        <translation>%1 là bản sao cơ sở dữ liệu do lần chạy này tạo ra để làm bản lưu trữ nhưng không xóa được: hãy xóa nó</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/report.cpp" line="297"/>
        <source>%1 may be left: the server was making or removing it for this run when the run was ended; if it is there, delete it</source>
        <translation>%1 có thể còn lại: máy chủ đang tạo hoặc xóa nó cho lần chạy này khi lần chạy bị dừng; nếu nó còn đó, hãy xóa nó</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/report.cpp" line="306"/>
        <source>%1 is left shut down by the compaction, open to one attachment of SYSDBA or its owner, and read-only if it was not: the next run of kirve-purge on it puts it back, as do gfix -mode read_write and gfix -online</source>
        <translation>%1 bị việc thu gọn để ở trạng thái tắt, chỉ mở cho một kết nối của SYSDBA hoặc chủ sở hữu, và ở chế độ chỉ đọc nếu trước đó không phải vậy: lần chạy kirve-purge kế tiếp trên nó sẽ khôi phục lại, cũng như gfix -mode read_write và gfix -online</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/report.cpp" line="317"/>
        <source>collected the old versions of the deleted rows in %1 s</source>
        <translation>đã dọn các phiên bản cũ của những dòng đã xóa trong %1 giây</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/report.cpp" line="319"/>
        <source>collection skipped: %1 is older than the purge and still active; it keeps the old versions of the deleted rows, which the first reader after it ends collects</source>
        <translation>bỏ qua việc dọn: %1 cũ hơn việc xóa và vẫn đang chạy; nó giữ các phiên bản cũ của những dòng đã xóa, người đọc đầu tiên sau khi nó kết thúc sẽ dọn chúng</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/report.cpp" line="323"/>
        <source>collection interrupted after %1 s; the purge is done</source>
        <translation>việc dọn bị ngắt sau %1 giây; việc xóa đã xong</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/report.cpp" line="327"/>
        <source>collection failed: %1; the purge is done</source>
        <translation>việc dọn không thành: %1; việc xóa đã xong</translation>
    </message>
    <message>
        <location filename="../../work/main/purge/purgereport.cpp" line="22"/>
        <source>The purge would delete %1 rows of %2 from %3, and the archive %4 holds %5: the table changed since the archive was made</source>
        <translation>Việc xóa sẽ xóa %1 dòng của năm %2 khỏi %3, còn bản lưu trữ %4 giữ %5: bảng đã thay đổi từ khi tạo bản lưu trữ</translation>
    </message>
    <message>
        <location filename="../../work/main/purge/purgereport.cpp" line="40"/>
        <source>The year %1 is too large for this database: its years (domain DM_NAM) go from %2 to %3</source>
        <translation>Năm %1 quá lớn đối với cơ sở dữ liệu này: năm ở đây (miền DM_NAM) chỉ từ %2 đến %3</translation>
    </message>
    <message>
        <location filename="../../work/main/purge/purgereport.cpp" line="42"/>
        <source>The year %1 is too small for this database: its years (domain DM_NAM) go from %2 to %3</source>
        <translation>Năm %1 quá nhỏ đối với cơ sở dữ liệu này: năm ở đây (miền DM_NAM) chỉ từ %2 đến %3</translation>
    </message>
    <message>
        <location filename="../../work/main/purge/purgereport.cpp" line="158"/>
        <source>Table %1 has no year column NAM: %2</source>
        <translation>Bảng %1 không có cột năm NAM: %2</translation>
    </message>
    <message>
        <location filename="../../work/main/purge/purgereport.cpp" line="159"/>
        <source>Tables %1 have no year column NAM: %2</source>
        <translation>Các bảng %1 không có cột năm NAM: %2</translation>
    </message>
    <message>
        <location filename="../../work/main/purge/sideeffects.cpp" line="223"/>
        <source>trigger %1 runs on DELETE from %2 and may change other rows</source>
        <translation>trigger %1 chạy khi xóa (DELETE) dòng của %2 và có thể thay đổi những dòng khác</translation>
    </message>
    <message>
        <location filename="../../work/main/purge/sideeffects.cpp" line="224"/>
        <source>trigger %1 runs on UPDATE of %2 and may change other rows</source>
        <translation>trigger %1 chạy khi sửa (UPDATE) dòng của %2 và có thể thay đổi những dòng khác</translation>
    </message>
    <message>
        <location filename="../../work/main/purge/sideeffects.cpp" line="225"/>
        <source>trigger %1 runs on INSERT into %2 and may change other rows</source>
        <translation>trigger %1 chạy khi thêm (INSERT) dòng vào %2 và có thể thay đổi những dòng khác</translation>
    </message>
    <message>
        <location filename="../../work/main/purge/sideeffects.cpp" line="230"/>
        <source>foreign key %1 of %2 changes its rows (ON %3 %4) when rows of %5 are deleted</source>
        <translation>khóa ngoại %1 của %2 thay đổi các dòng của bảng này (ON %3 %4) khi dòng của %5 bị xóa</translation>
    </message>
    <message>
        <location filename="../../work/main/purge/sideeffects.cpp" line="231"/>
        <source>foreign key %1 of %2 changes its rows (ON %3 %4) when rows of %5 are updated</source>
        <translation>khóa ngoại %1 của %2 thay đổi các dòng của bảng này (ON %3 %4) khi dòng của %5 bị sửa</translation>
    </message>
    <message>
        <location filename="../../work/main/purge/sideeffects.cpp" line="235"/>
        <source>database trigger %1 runs ON %2 and may change other rows</source>
        <translation>trigger cơ sở dữ liệu %1 chạy ON %2 và có thể thay đổi những dòng khác</translation>
    </message>
    <message>
        <location filename="../../work/main/purge/sideeffects.cpp" line="239"/>
        <source>; %1 is reached by %2</source>
        <translation>; tới được %1 qua %2</translation>
    </message>
    <message>
        <location filename="../../work/main/purge/archive.cpp" line="59"/>
        <source>deleting the rows of other years from %1 failed: %2</source>
        <translation>xóa các dòng của những năm khác khỏi %1 không thành công: %2</translation>
    </message>
    <message>
        <location filename="../../work/main/purge/archive.cpp" line="85"/>
        <source>the archive could not be made: %1</source>
        <translation>không tạo được bản lưu trữ: %1</translation>
    </message>
    <message>
        <location filename="../../work/main/purge/archive.cpp" line="105"/>
        <source>The copy %1 could not be dropped</source>
        <translation>Không xóa được bản sao %1</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/backup.cpp" line="23"/>
        <source>This Firebird (%1) cannot send a database&apos;s backup to the program that asks for it, nor take one from it; Firebird 2.5.2 and later can. Make the backup on the server with gbak.</source>
        <translation>Firebird này (%1) không gửi được bản sao lưu cơ sở dữ liệu cho chương trình yêu cầu, cũng không nhận được từ chương trình; Firebird 2.5.2 trở lên làm được. Hãy sao lưu trên máy chủ bằng gbak.</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/backup.cpp" line="46"/>
        <source>The backup to %1 was given up</source>
        <translation>Đã bỏ dở việc sao lưu vào %1</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/backup.cpp" line="77"/>
        <location filename="../../work/main/backup/backup.cpp" line="114"/>
        <location filename="../../work/main/backup/backup.cpp" line="129"/>
        <source>Not writing the backup: %1</source>
        <translation>Không ghi bản sao lưu: %1</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/backup.cpp" line="163"/>
        <source>The service sent no backup of %1</source>
        <translation>Dịch vụ không gửi bản sao lưu nào của %1</translation>
    </message>
    <message>
        <location filename="../../work/main/db/clientlibrary.cpp" line="124"/>
        <source>%1 is not a Firebird client library of version 2.5 or later: it lacks %2</source>
        <translation>%1 không phải thư viện máy khách Firebird phiên bản 2.5 trở lên: thiếu %2</translation>
    </message>
    <message>
        <location filename="../../work/main/db/clientlibrary.cpp" line="143"/>
        <source>Cannot load the Firebird client library (%1): %2</source>
        <translation>Không nạp được thư viện máy khách Firebird (%1): %2</translation>
    </message>
    <message>
        <location filename="../../work/main/purge/archive.cpp" line="111"/>
        <location filename="../../work/main/backup/databasecopy.cpp" line="69"/>
        <location filename="../../work/main/backup/databasecopy.cpp" line="147"/>
        <source>The copy into %1 was given up</source>
        <translation>Đã bỏ dở việc chép vào %1</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/databasecopy.cpp" line="92"/>
        <source>Not making %1: the server has a file there already or cannot tell (%2)</source>
        <translation>Không tạo %1: máy chủ đã có tệp ở đó, hoặc không biết được (%2)</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/databasecopy.cpp" line="96"/>
        <source>Not making %1: the server has a database there already</source>
        <translation>Không tạo %1: máy chủ đã có cơ sở dữ liệu ở đó</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/databasecopy.cpp" line="241"/>
        <source>Not making %1: something is there already</source>
        <translation>Không tạo %1: ở đó đã có thứ khác</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/databasecopy.cpp" line="255"/>
        <source>Not replacing %1: the server is on another machine</source>
        <translation>Không thay %1: máy chủ ở máy khác</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/databasecopy.cpp" line="261"/>
        <source>Not replacing %1: %2</source>
        <translation>Không thay %1: %2</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/databasecopy.cpp" line="265"/>
        <source>Not making %1: a relative name would be taken from the server&apos;s own folder; give the full path on the server</source>
        <translation>Không tạo %1: tên tương đối sẽ được tính từ thư mục riêng của máy chủ; hãy đưa đường dẫn đầy đủ trên máy chủ</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/databasecopy.cpp" line="274"/>
        <source>Not making %1: %2</source>
        <translation>Không tạo %1: %2</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/databasecopy.cpp" line="346"/>
        <source>The copy into %1 is not made</source>
        <translation>Bản chép vào %1 chưa được tạo</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/databasecopy.cpp" line="350"/>
        <source>Not keeping %1: %2</source>
        <translation>Không giữ %1: %2</translation>
    </message>
    <message>
        <location filename="../../work/main/db/error.cpp" line="66"/>
        <source>The database file was made by %1 Firebird (its on-disk structure is %2.%3; this Firebird opens %4.%5): open it through the Firebird server or engine that made it.</source>
        <translation>Tệp cơ sở dữ liệu được tạo bởi %1 Firebird (cấu trúc trên đĩa là %2.%3; Firebird này mở được %4.%5): hãy mở nó qua máy chủ hoặc engine Firebird đã tạo ra nó.</translation>
    </message>
    <message>
        <location filename="../../work/main/db/error.cpp" line="68"/>
        <source>an older</source>
        <translation>một phiên bản cũ hơn của</translation>
    </message>
    <message>
        <location filename="../../work/main/db/error.cpp" line="68"/>
        <source>a newer</source>
        <translation>một phiên bản mới hơn của</translation>
    </message>
    <message>
        <location filename="../../work/main/os/newfile-posix.cpp" line="44"/>
        <location filename="../../work/main/os/newfile-win32.cpp" line="44"/>
        <source>the file&apos;s name holds a NUL character</source>
        <translation>tên tệp chứa ký tự NUL</translation>
    </message>
    <message>
        <location filename="../../work/main/os/newfile-posix.cpp" line="49"/>
        <location filename="../../work/main/os/newfile-win32.cpp" line="50"/>
        <source>%1 names no file</source>
        <translation>%1 không chỉ tới tệp nào</translation>
    </message>
    <message>
        <location filename="../../work/main/os/newfile-posix.cpp" line="55"/>
        <location filename="../../work/main/os/newfile-win32.cpp" line="59"/>
        <location filename="../../work/main/os/privatefolder-posix.cpp" line="175"/>
        <location filename="../../work/main/os/privatefolder-win32.cpp" line="93"/>
        <source>Cannot open the folder of %1: %2</source>
        <translation>Không mở được thư mục của %1: %2</translation>
    </message>
    <message>
        <location filename="../../work/main/os/newfile-posix.cpp" line="61"/>
        <location filename="../../work/main/os/newfile-win32.cpp" line="65"/>
        <location filename="../../work/main/os/privatefolder-posix.cpp" line="182"/>
        <location filename="../../work/main/os/privatefolder-win32.cpp" line="100"/>
        <source>%1 exists already</source>
        <translation>%1 đã có rồi</translation>
    </message>
    <message>
        <location filename="../../work/main/os/newfile-posix.cpp" line="73"/>
        <location filename="../../work/main/os/newfile-win32.cpp" line="71"/>
        <location filename="../../work/main/os/newfile-win32.cpp" line="87"/>
        <location filename="../../work/main/os/newfile-win32.cpp" line="92"/>
        <source>Cannot make %1: %2</source>
        <translation>Không tạo được %1: %2</translation>
    </message>
    <message>
        <location filename="../../work/main/os/newfile-posix.cpp" line="74"/>
        <source>it exists already</source>
        <translation>nó đã có rồi</translation>
    </message>
    <message>
        <location filename="../../work/main/os/newfile-posix.cpp" line="104"/>
        <location filename="../../work/main/os/newfile-win32.cpp" line="123"/>
        <source>Cannot write %1: %2</source>
        <translation>Không ghi được %1: %2</translation>
    </message>
    <message>
        <location filename="../../work/main/os/newfile-posix.cpp" line="105"/>
        <source>no room</source>
        <translation>hết chỗ trống</translation>
    </message>
    <message>
        <location filename="../../work/main/os/newfile-posix.cpp" line="119"/>
        <location filename="../../work/main/os/newfile-win32.cpp" line="137"/>
        <source>%1 was given up</source>
        <translation>đã bỏ dở %1</translation>
    </message>
    <message>
        <location filename="../../work/main/os/filereplacement-posix.cpp" line="96"/>
        <source>Cannot keep the old file as %1: %2</source>
        <translation>Không giữ được tệp cũ là %1: %2</translation>
    </message>
    <message>
        <location filename="../../work/main/os/filereplacement-posix.cpp" line="97"/>
        <source>something is there already</source>
        <translation>ở đó đã có thứ khác</translation>
    </message>
    <message>
        <location filename="../../work/main/os/filereplacement-posix.cpp" line="101"/>
        <source>Cannot put the new file at %1: %2</source>
        <translation>Không đặt được tệp mới vào %1: %2</translation>
    </message>
    <message>
        <location filename="../../work/main/os/filereplacement-posix.cpp" line="106"/>
        <location filename="../../work/main/os/newfile-posix.cpp" line="125"/>
        <location filename="../../work/main/os/newfile-posix.cpp" line="149"/>
        <location filename="../../work/main/os/newfile-win32.cpp" line="143"/>
        <location filename="../../work/main/os/newfile-win32.cpp" line="172"/>
        <source>Cannot put %1 on disk: %2</source>
        <translation>Không ghi được %1 xuống đĩa: %2</translation>
    </message>
    <message>
        <location filename="../../work/main/os/newfile-posix.cpp" line="129"/>
        <location filename="../../work/main/os/newfile-win32.cpp" line="147"/>
        <source>%1 holds %2 bytes, not the %3 written</source>
        <translation>%1 có %2 byte, không phải %3 byte đã ghi</translation>
    </message>
    <message>
        <location filename="../../work/main/os/newfile-posix.cpp" line="137"/>
        <location filename="../../work/main/os/newfile-win32.cpp" line="157"/>
        <location filename="../../work/main/os/newfile-win32.cpp" line="163"/>
        <location filename="../../work/main/os/privatefolder-posix.cpp" line="268"/>
        <location filename="../../work/main/os/privatefolder-win32.cpp" line="181"/>
        <source>Cannot give %1 its name: %2</source>
        <translation>Không đặt được tên cho %1: %2</translation>
    </message>
    <message>
        <location filename="../../work/main/os/newfile-posix.cpp" line="138"/>
        <location filename="../../work/main/os/newfile-win32.cpp" line="165"/>
        <location filename="../../work/main/os/privatefolder-posix.cpp" line="147"/>
        <location filename="../../work/main/os/privatefolder-posix.cpp" line="277"/>
        <location filename="../../work/main/os/privatefolder-win32.cpp" line="205"/>
        <source>something else is there now</source>
        <translation>giờ ở đó đã có thứ khác</translation>
    </message>
    <message>
        <location filename="../../work/main/os/newfile-posix.cpp" line="143"/>
        <source>%1 is no longer the file this program wrote</source>
        <translation>%1 không còn là tệp chương trình này đã ghi</translation>
    </message>
    <message>
        <location filename="../../work/main/os/newfile-posix.cpp" line="149"/>
        <location filename="../../work/main/os/newfile-win32.cpp" line="172"/>
        <source>its folder is gone or failed</source>
        <translation>thư mục của nó đã mất hoặc bị lỗi</translation>
    </message>
    <message>
        <location filename="../../work/main/os/privatefolder-posix.cpp" line="169"/>
        <location filename="../../work/main/os/privatefolder-win32.cpp" line="83"/>
        <source>the name holds a NUL character</source>
        <translation>tên chứa ký tự NUL</translation>
    </message>
    <message>
        <location filename="../../work/main/os/privatefolder-posix.cpp" line="192"/>
        <location filename="../../work/main/os/privatefolder-posix.cpp" line="201"/>
        <location filename="../../work/main/os/privatefolder-win32.cpp" line="111"/>
        <location filename="../../work/main/os/privatefolder-win32.cpp" line="130"/>
        <source>Cannot make a folder beside %1: %2</source>
        <translation>Không tạo được thư mục bên cạnh %1: %2</translation>
    </message>
    <message>
        <location filename="../../work/main/os/privatefolder-posix.cpp" line="256"/>
        <source>Cannot give a folder beside %1 to the owner of %1: %2</source>
        <translation>Không giao được thư mục bên cạnh %1 cho chủ sở hữu của %1: %2</translation>
    </message>
    <message>
        <location filename="../../work/main/db/lockfolder-posix.cpp" line="73"/>
        <source>set FIREBIRD_LOCK to the folder all its users share (by default /tmp/firebird)</source>
        <translation>hãy đặt FIREBIRD_LOCK là thư mục mà mọi người dùng nó cùng dùng chung (mặc định /tmp/firebird)</translation>
    </message>
    <message>
        <location filename="../../work/main/db/lockfolder-posix.cpp" line="76"/>
        <source>The embedded Firebird engine of version %1 here shares database files with other processes through its lock folder: %2.</source>
        <translation>Engine Firebird nhúng phiên bản %1 ở đây dùng chung tệp cơ sở dữ liệu với các tiến trình khác qua thư mục khóa của nó: %2.</translation>
    </message>
    <message>
        <location filename="../../work/main/db/lockfolder-posix.cpp" line="80"/>
        <source>The embedded Firebird engine runs in %1 mode here, where all its users must share one lock folder: %2.</source>
        <translation>Engine Firebird nhúng ở đây chạy ở chế độ %1, khi đó mọi người dùng nó phải dùng chung một thư mục khóa: %2.</translation>
    </message>
    <message>
        <location filename="../../work/main/os/library-win32.cpp" line="35"/>
        <source>%1 in %2 is a %3-bit library; use the %3-bit KIRVE</source>
        <translation>%1 trong %2 là thư viện %3-bit; hãy dùng KIRVE %3-bit</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/compaction.cpp" line="171"/>
        <source>The compaction of %1 was given up</source>
        <translation>Đã bỏ dở việc thu gọn %1</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/compaction.cpp" line="188"/>
        <source>Not compacting %1: the server %2 is another machine, whose files cannot be renamed from here; compact it on the server</source>
        <translation>Không thu gọn %1: máy chủ %2 là máy khác, không đổi tên tệp của nó từ đây được; hãy thu gọn trên máy chủ</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/compaction.cpp" line="104"/>
        <source>view %1</source>
        <translation>khung nhìn %1</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/compaction.cpp" line="104"/>
        <source>table %1</source>
        <translation>bảng %1</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/compaction.cpp" line="106"/>
        <source>column %1</source>
        <translation>cột %1</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/compaction.cpp" line="107"/>
        <source> (not null)</source>
        <translation> (không được rỗng)</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/compaction.cpp" line="109"/>
        <source>index %1 on %2</source>
        <translation>chỉ mục %1 trên %2</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/compaction.cpp" line="110"/>
        <source>, unique</source>
        <translation>, duy nhất</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/compaction.cpp" line="111"/>
        <location filename="../../work/main/backup/compaction.cpp" line="115"/>
        <source>, inactive</source>
        <translation>, không hoạt động</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/compaction.cpp" line="114"/>
        <source>trigger %1</source>
        <translation>bộ kích hoạt %1</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/compaction.cpp" line="118"/>
        <source>the grant of %1 on %2 to %3</source>
        <translation>quyền %1 trên %2 cấp cho %3</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/compaction.cpp" line="119"/>
        <source>, with grant option</source>
        <translation>, kèm quyền cấp lại</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/compaction.cpp" line="123"/>
        <source>procedure %1</source>
        <translation>thủ tục %1</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/compaction.cpp" line="124"/>
        <source>function %1</source>
        <translation>hàm %1</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/compaction.cpp" line="125"/>
        <source>domain %1</source>
        <translation>miền %1</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/compaction.cpp" line="126"/>
        <source>exception %1</source>
        <translation>ngoại lệ %1</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/compaction.cpp" line="127"/>
        <source>generator %1</source>
        <translation>bộ sinh số %1</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/compaction.cpp" line="128"/>
        <source>role %1</source>
        <translation>vai trò %1</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/compaction.cpp" line="195"/>
        <source>another run of kirve-purge is compacting it now</source>
        <translation>một lần chạy khác của kirve-purge đang thu gọn nó</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/compaction.cpp" line="200"/>
        <source>the embedded Firebird engine here lets other programs open and change the file while it is rebuilt; compact it through a server, or by hand while nobody uses it</source>
        <translation>bộ máy Firebird nhúng ở đây cho phép chương trình khác mở và sửa tệp trong khi đang dựng lại; hãy thu gọn qua máy chủ, hoặc làm bằng tay khi không ai dùng</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/compaction.cpp" line="205"/>
        <source>the new file could not be given the old one&apos;s owner and group; run as its owner or as root</source>
        <translation>không thể cho tệp mới chủ sở hữu và nhóm của tệp cũ; hãy chạy với tư cách chủ sở hữu đó hoặc root</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/compaction.cpp" line="218"/>
        <source>it is a symbolic link, to %1; name the file itself</source>
        <translation>đó là một liên kết tượng trưng, tới %1; hãy chỉ đúng tệp đó</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/compaction.cpp" line="222"/>
        <source>it is not a file on this machine%1</source>
        <translation>đó không phải là tệp trên máy này%1</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/compaction.cpp" line="229"/>
        <source>%1 is there, the old file of an earlier compaction; move it away or remove it first</source>
        <translation>đã có %1, tệp cũ của lần thu gọn trước; hãy chuyển nó đi hoặc xóa nó trước</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/compaction.cpp" line="236"/>
        <source>the file has %1 names (hard links), and only this one would lead to the new file; the others would keep the old one</source>
        <translation>tệp có %1 tên (liên kết cứng), và chỉ tên này sẽ dẫn tới tệp mới; các tên kia sẽ vẫn giữ tệp cũ</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/compaction.cpp" line="251"/>
        <source>Not compacting %1: it is shut down, or another program holds the one attachment its maintenance allows; gfix -online brings it back (%2)</source>
        <translation>Không thu gọn %1: nó đang tắt, hoặc một chương trình khác đang giữ kết nối duy nhất mà chế độ bảo trì cho phép; gfix -online đưa nó trở lại hoạt động (%2)</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/compaction.cpp" line="264"/>
        <source>it</source>
        <translation>nó</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/compaction.cpp" line="266"/>
        <source>it is kept in more than one file (also %1), and a rebuild would put it in one file and leave the others behind</source>
        <translation>nó nằm trong nhiều hơn một tệp (còn có %1), và việc dựng lại sẽ đưa nó vào một tệp và bỏ lại các tệp kia</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/compaction.cpp" line="271"/>
        <source>it has a shadow, %1, which a rebuild would make anew where the shadow is; drop the shadow first and make it again afterwards</source>
        <translation>nó có một bản bóng, %1, mà việc dựng lại sẽ tạo mới đúng chỗ bản bóng đó; hãy bỏ bản bóng trước và tạo lại sau</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/compaction.cpp" line="277"/>
        <source>it belongs to %1, and a database rebuilt through the server belongs to the user who rebuilds it, %2; compact it with the embedded engine, or by hand as %1</source>
        <translation>nó thuộc về %1, còn cơ sở dữ liệu dựng lại qua máy chủ sẽ thuộc về người dựng lại, %2; hãy thu gọn bằng bộ máy nhúng, hoặc làm bằng tay với tư cách %1</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/compaction.cpp" line="328"/>
        <source>attachment %1 (%2)</source>
        <translation>kết nối %1 (%2)</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/compaction.cpp" line="340"/>
        <source>it is in use by %1; compacting needs the database to itself</source>
        <translation>nó đang được dùng bởi %1; thu gọn cần không ai khác dùng cơ sở dữ liệu</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/compaction.cpp" line="380"/>
        <source>its shutdown could not be recorded beside it (%1)</source>
        <translation>không ghi lại được việc tắt nó ở bên cạnh nó (%1)</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/compaction.cpp" line="409"/>
        <source>someone made it writable or brought it online while it was being rebuilt, so the new file could lack what was written meanwhile</source>
        <translation>ai đó đã cho phép ghi hoặc đưa nó trở lại hoạt động trong khi đang dựng lại, nên tệp mới có thể thiếu những gì được ghi trong lúc đó</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/compaction.cpp" line="491"/>
        <source>%1 holds %2 rows in the database and %3 in the new file</source>
        <translation>%1 có %2 dòng trong cơ sở dữ liệu và %3 dòng trong tệp mới</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/compaction.cpp" line="499"/>
        <source>the generator %1 is at %2 in the database and %3 in the new file</source>
        <translation>bộ sinh số %1 là %2 trong cơ sở dữ liệu và %3 trong tệp mới</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/compaction.cpp" line="507"/>
        <source>the new file lacks the database&apos;s %1</source>
        <translation>tệp mới thiếu %1 của cơ sở dữ liệu</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/compaction.cpp" line="511"/>
        <source>the new file has %1, which the database has not</source>
        <translation>tệp mới có %1 mà cơ sở dữ liệu không có</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/compaction.cpp" line="523"/>
        <source>Cannot give the new file of %1 the old one&apos;s owner and mode: %2</source>
        <translation>Không cho được tệp mới của %1 chủ sở hữu và quyền của tệp cũ: %2</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/compaction.cpp" line="539"/>
        <source>the new file is not the same database: %1</source>
        <translation>tệp mới không phải cùng một cơ sở dữ liệu: %1</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/compaction.cpp" line="176"/>
        <location filename="../../work/main/backup/compaction.cpp" line="184"/>
        <source>Not compacting %1: %2</source>
        <translation>Không thu gọn %1: %2</translation>
    </message>
    <message>
        <location filename="../../work/main/os/filereplacement-win32.cpp" line="14"/>
        <source>on Windows a database file cannot be renamed while Firebird holds it, so the new file could take its place only after Firebird let go of it, and another program could change the database in that moment; compact it by hand while nobody uses it</source>
        <translation>trên Windows không đổi tên được tệp cơ sở dữ liệu khi Firebird đang giữ nó, nên tệp mới chỉ thay được chỗ tệp cũ sau khi Firebird đã buông tệp cũ, và ngay lúc đó một chương trình khác có thể thay đổi cơ sở dữ liệu; hãy thu gọn bằng tay khi không ai dùng nó</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/compactionrecord.cpp" line="64"/>
        <source>%1 may have been left shut down by a compaction that was ended, and could not be looked at: %2; gfix -online brings it back</source>
        <translation>%1 có thể đã bị một lần thu gọn bị dừng để ở trạng thái tắt, và không xem được: %2; gfix -online đưa nó trở lại hoạt động</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/compactionrecord.cpp" line="78"/>
        <source>%1 was left shut down by a compaction that was ended, and could not be brought back: %2; gfix -online brings it back</source>
        <translation>%1 bị một lần thu gọn bị dừng để ở trạng thái tắt, và không khôi phục được: %2; gfix -online đưa nó trở lại hoạt động</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/compactionrecord.cpp" line="83"/>
        <source>%1 was left shut down by a compaction that was ended; it is back online</source>
        <translation>%1 bị một lần thu gọn bị dừng để ở trạng thái tắt; nó đã hoạt động trở lại</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/databasestate.cpp" line="20"/>
        <source>page size</source>
        <translation>kích thước trang</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/databasestate.cpp" line="21"/>
        <source>SQL dialect</source>
        <translation>phương ngữ SQL</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/databasestate.cpp" line="22"/>
        <source>read-only mode</source>
        <translation>chế độ chỉ đọc</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/databasestate.cpp" line="23"/>
        <source>forced writes</source>
        <translation>ghi đồng bộ</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/databasestate.cpp" line="24"/>
        <source>space reserved for row versions</source>
        <translation>chỗ dành cho các phiên bản dòng</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/databasestate.cpp" line="25"/>
        <source>sweep interval</source>
        <translation>khoảng quét dọn</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/databasestate.cpp" line="26"/>
        <source>page buffers</source>
        <translation>bộ đệm trang</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/databasestate.cpp" line="27"/>
        <source>replica mode</source>
        <translation>chế độ bản sao</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/databasestate.cpp" line="29"/>
        <source>owner</source>
        <translation>chủ sở hữu</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/databasestate.cpp" line="99"/>
        <source>its %1 is %2 where the database&apos;s is %3</source>
        <translation>%1 của nó là %2 trong khi của cơ sở dữ liệu là %3</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/databasestate.cpp" line="110"/>
        <source>online</source>
        <translation>đang hoạt động</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/databasestate.cpp" line="112"/>
        <source>maintenance: SYSDBA and its owner only</source>
        <translation>bảo trì: chỉ SYSDBA và chủ sở hữu</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/databasestate.cpp" line="114"/>
        <source>single-user maintenance</source>
        <translation>bảo trì một người dùng</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/databasestate.cpp" line="118"/>
        <source>full shutdown</source>
        <translation>tắt hoàn toàn</translation>
    </message>
    <message>
        <location filename="../../work/main/backup/databasestate.cpp" line="123"/>
        <source>%1 is shut down (%2); gfix -online brings it back</source>
        <translation>%1 đang tắt (%2); gfix -online đưa nó trở lại hoạt động</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/restorecommand.cpp" line="88"/>
        <source>the database refused the inserts: %1</source>
        <translation>cơ sở dữ liệu từ chối việc thêm dòng: %1</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/restorecommand.cpp" line="118"/>
        <source>Putting back %1 (%2 of %3)...</source>
        <translation>Đang đưa trở lại %1 (%2/%3)...</translation>
    </message>
    <message>
        <location filename="../../work/main/cli/restorecommand.cpp" line="144"/>
        <source>; the year is back</source>
        <translation>; năm đó đã được đưa trở lại</translation>
    </message>
    <message>
        <location filename="../../work/main/purge/archiverecord.cpp" line="47"/>
        <source>%1 is not an archive made by kirve-purge: %2</source>
        <translation>%1 không phải bản lưu trữ do kirve-purge tạo: %2</translation>
    </message>
    <message>
        <location filename="../../work/main/purge/archiverecord.cpp" line="91"/>
        <source>it has no table %1</source>
        <translation>không có bảng %1</translation>
    </message>
    <message>
        <location filename="../../work/main/purge/archiverecord.cpp" line="96"/>
        <source>its table %1 is empty</source>
        <translation>bảng %1 của nó trống</translation>
    </message>
    <message>
        <location filename="../../work/main/purge/archiverecord.cpp" line="98"/>
        <source>%1 was made by a kirve-purge that records archives in another way (format %2): put its year back with that program</source>
        <translation>%1 được tạo bởi một kirve-purge ghi bản lưu trữ theo cách khác (định dạng %2): hãy đưa năm đó trở lại bằng chương trình đó</translation>
    </message>
    <message>
        <location filename="../../work/main/purge/archiverecord.cpp" line="105"/>
        <source>its kinds &apos;%1&apos; are not kinds of data</source>
        <translation>các loại &apos;%1&apos; của nó không phải loại dữ liệu</translation>
    </message>
    <message>
        <location filename="../../work/main/purge/archiverecord.cpp" line="110"/>
        <source>its table %1 holds more than one record</source>
        <translation>bảng %1 của nó có nhiều hơn một bản ghi</translation>
    </message>
    <message>
        <location filename="../../work/main/purge/yearrestore.cpp" line="127"/>
        <source>The database holds rows of %1 already: %2; the year in %3 goes back only where none of it is</source>
        <translation>Cơ sở dữ liệu đã có dòng của năm %1: %2; năm trong %3 chỉ được đưa trở lại khi chưa có dòng nào của năm đó</translation>
    </message>
    <message>
        <location filename="../../work/main/purge/yearrestore.cpp" line="142"/>
        <source>After the inserts %1 holds %2 rows of the year, and the archive %3 holds %4: nothing is put back</source>
        <translation>Sau khi thêm, %1 có %2 dòng của năm, còn bản lưu trữ %3 giữ %4: không đưa trở lại gì cả</translation>
    </message>
    <message>
        <location filename="../../work/main/purge/yearrestore.cpp" line="253"/>
        <source>%1 was made from the database %2, and this one is %3: a year goes back only into the database it was taken from; if that database has moved here since, give --database-moved</source>
        <translation>%1 được tạo từ cơ sở dữ liệu %2, còn cơ sở dữ liệu này là %3: một năm chỉ được đưa trở lại vào cơ sở dữ liệu đã lấy nó ra; nếu cơ sở dữ liệu đó đã được chuyển đến đây, hãy dùng --database-moved</translation>
    </message>
    <message>
        <location filename="../../work/main/purge/yearrestore.cpp" line="269"/>
        <source>The columns of %1 are not the same in the database (%2) and in the archive %3 (%4): its rows cannot go back as they were</source>
        <translation>Các cột của %1 trong cơ sở dữ liệu (%2) và trong bản lưu trữ %3 (%4) không giống nhau: không thể đưa các dòng của nó trở lại nguyên như cũ</translation>
    </message>
</context>
</TS>
