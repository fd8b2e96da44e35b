# The same upload files as bench/sql_write writes, from the same ";"-delimited
# price list, for comparison: the product INSERT lines split every n products.
#   awk -F';' -v out=<folder> -v n=100 [-v parts=N -v part=k] -f sql_write.awk <price list.csv>
# With parts and part, this process writes only the files whose number is k
# modulo N: N processes with k = 0 .. N-1 write the whole set between them.
BEGIN {
    RS = "\r\n"
    ORS = "\r\n"
    if (parts == "") parts = 1
    part += 0
    foto = "CREATE TABLE  IF NOT EXISTS `orvalis_foto` (`id` int(11) NOT NULL auto_increment,`parent` int(11) NOT NULL default '0',`name` varchar(64) NOT NULL default '',`num` tinyint(11) NOT NULL default '0',`info` varchar(255) NOT NULL default '',PRIMARY KEY  (`id`),KEY `parent` (`parent`)) ENGINE=MyISAM DEFAULT CHARSET=cp1251;"
    cur = "SELECT @currencyID := id from `orvalis_valuta` where iso=\"RUR\";"
}
{
    file = int((NR - 1) / n)
    if (file % parts != part) next
    if ((NR - 1) % n == 0) {
        if (f) close(f)
        f = out "/upload_" file ".sql"
        if (NR == 1) print foto > f
        print cur > f
    }
    gsub(",", ".", $4)
    printf "INSERT INTO `orvalis_products` SET\r\nuid=\"%s\",\r\nname=\"%s\",\r\ndescription=\"%s\",\r\nitems=\"%s\",\r\nprice=\"%s\",\r\nbaseinputvaluta=@currencyID,\r\ncategory=\"%s\";\r\n", $1, $2, $3, $5, $4, $6 > f
}
