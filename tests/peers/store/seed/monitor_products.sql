-- Products for the monitor's searches and lists, loaded by a test into its own
-- copy of the store (files in this folder are not part of the store's tables).
-- Windows-1251, every text kept as kestrel writes it: in names and
-- descriptions "&", the double quote, "<", ">" and "'" are entities, a
-- character Windows-1251 lacks is a numeric reference, the article (uid) is
-- as it was given. The names of 901 to 905 hold what a form decoder or an XML
-- reader would change ("+", "&", "%" with two hex digits, "=", "]]>"): a
-- search for each finds exactly its product. The windows show the texts
-- decoded once.
INSERT INTO `orvalis_products` (`id`, `name`, `description`, `category`, `price`, `uid`) VALUES
  (901, 'Учебник C++ для начинающих', 'Книга', 7, 990, 'B-901'),
  (902, 'Соль&amp;перец, набор', 'Специи', 7, 150, 'S-902'),
  (903, 'Сок 100%AB', 'Напиток', 7, 320, 'V-903'),
  (904, 'Переходник 220В=12В', 'Питание', 7, 250, 'P-904'),
  (905, 'Скобки ]]&gt; в имени', 'Разное', 7, 10, 'K-905'),
  (906, 'Чай O&apos;Neill', 'Tom &amp; Jerry &lt;b&gt;!&lt;/b&gt;', 7, 90, 'O&N-906'),
  (907, 'Знак &amp;lt; в имени', '', 7, 5, 'Z-907'),
  (908, 'Кофе «Утро» &#9749;', '', 7, 100, 'K-908'),
  (909, 'Кабель &lt;USB&gt; 1 м', 'Провод', 7, 300, 'C-909');
