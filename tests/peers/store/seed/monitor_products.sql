-- Products for the monitor's searches and lists, loaded by a test into its own
-- copy of the store (files in this folder are not part of the store's tables).
-- Windows-1251. The names of 901 to 905 hold what a form decoder or an XML
-- reader would change ("+", "&", "%" with two hex digits, "=", "]]>"): a search
-- for each finds exactly its product. 906 to 908 are kept HTML-escaped, as the
-- store keeps its texts: the windows show them decoded once.
INSERT INTO `orvalis_products` (`id`, `name`, `description`, `category`, `price`, `uid`) VALUES
  (901, 'Учебник C++ для начинающих', 'Книга', 7, 990, 'B-901'),
  (902, 'Соль&перец, набор', 'Специи', 7, 150, 'S-902'),
  (903, 'Сок 100%AB', 'Напиток', 7, 320, 'V-903'),
  (904, 'Переходник 220В=12В', 'Питание', 7, 250, 'P-904'),
  (905, 'Скобки ]]> в имени', 'Разное', 7, 10, 'K-905'),
  (906, 'Чай O&apos;Neill', 'Tom &amp; Jerry &lt;b&gt;!&lt;/b&gt;', 7, 90, 'O&amp;N-906'),
  (907, 'Знак &amp;lt; в имени', '', 7, 5, 'Z-907'),
  (908, 'Кофе &#171;Утро&#187;', '', 7, 100, 'K-908');
