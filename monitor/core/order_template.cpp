// The printed order's template as the program first writes it; the user may
// edit the written file.
#include "monitor/core/order_print.h"

namespace monitor {

// The text is built on the first call and shared by all later ones; C++ runs the initialisation of
// a local static once, even when threads arrive together. The string is UTF-8 while its meta tag
// names windows-1251, so it must be converted before it is written, or a browser would show wrong
// letters.
const std::string& DefaultOrderTemplate() {
    // The TPL delimiter is needed because the markup holds a bracket followed by a quote, as in
    // onerror="NoFoto(this)", which would end a plain raw string. Each "@name@" must be a key of
    // PrintValues, or it stays visible on the page. "@cart@" stands between table rows since its
    // value is whole rows, and the heading has the six columns of those rows, which the footer
    // matches with a colspan of 5 plus one cell. Keep the class "nonprint" on the button blocks:
    // the print style and PageForViewer both go by it.
    static const std::string page = R"TPL(<html>
<head>
<title>Форма предварительного заказа</title>
<meta http-equiv="Content-Type" content="text/html; charset=windows-1251">
<meta http-equiv="Pragma" content="no-cache">
<meta http-equiv="Cache-Control" content="no-cache">
<script language="JavaScript">
function NoFoto(img) { img.width = 1; img.height = 1; }
</script>
<style type="text/css">
body, td, th, p { font-family: Verdana; font-size: 11px; }
td { background-color: #FFFFFF; }
.tablerow { border-top: 1px solid #000000; border-left: 1px solid #000000; }
.tableright { border-top: 1px solid #000000; border-left: 1px solid #000000; border-right: 1px solid #000000; text-align: right; }
@media print { .nonprint { display: none; } }
</style>
</head>
<body>
<div class="nonprint" align="right"><input type="button" value="Распечатать" onclick="window.print();"></div>
<table width="99%" cellpadding="2" cellspacing="0">
<tr>
<td align="left"><img src="@logo@" onerror="NoFoto(this)" alt=""></td>
<td align="center"><h4>Заказ №&nbsp;@num@&nbsp;от&nbsp;@date@</h4></td>
</tr>
</table>
<table width="99%" cellpadding="2" cellspacing="0">
<tr><td width="20%">Заказчик:</td><td>@name_person@</td></tr>
<tr><td>Компания:</td><td>@org_name@</td></tr>
<tr><td>Почта:</td><td>@mail@</td></tr>
<tr><td>ИНН:</td><td>@org_inn@</td></tr>
<tr><td>КПП:</td><td>@org_kpp@</td></tr>
<tr><td>Тел:</td><td>@tel_code@ @tel_name@</td></tr>
<tr><td>Адрес:</td><td>@adr_name@</td></tr>
<tr><td>Грузополучатель:</td><td>@city@</td></tr>
<tr><td>Время доставки:</td><td>@dos_ot@  @dos_do@</td></tr>
<tr><td style="border-bottom: 1px solid #000000;">Тип оплаты:</td><td style="border-bottom: 1px solid #000000;">@OplataMetodName@</td></tr>
</table>
<br>
<table width="99%" cellpadding="2" cellspacing="0">
<tr>
<td class=tablerow><b>№</b></td>
<td class=tablerow width="50%"><b>Наименование</b></td>
<td class=tablerow><b>Единица измерения&nbsp;</b></td>
<td class=tablerow><b>Количество</b></td>
<td class=tablerow><b>Цена</b></td>
<td class=tableright><b>Сумма</b></td>
</tr>
@cart@
<tr><td class=tablerow colspan="5" align="right">Скидка:</td><td class=tableright><b>@discount@%</b></td></tr>
<tr><td class=tablerow colspan="5" align="right">Итого:</td><td class=tableright><b>@total@</b></td></tr>
<tr><td colspan="6" style="border-top: 1px solid #000000;">&nbsp;</td></tr>
</table>
<p><b>Всего наименований @item@, на сумму @total@ @currency@</b><br>
@totaltext@</p>
<br>
<table width="99%" cellpadding="2" cellspacing="0">
<tr><td>Дата <u><?php echo date("d.m.Y"); ?></u></td></tr>
<tr><td>Руководитель <u>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;</u></td></tr>
<tr><td>Главный бухгалтер <u>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;</u></td></tr>
<tr><td><div style="border: 1px solid #000000; padding: 50px; width: 30px;">М.П.</div></td></tr>
</table>
<div class="nonprint" align="right"><input type="button" value="Распечатать" onclick="window.print();"></div>
</body>
</html>
)TPL";
    // The reference stays valid after the return only because page is static.
    return page;
}

}  // namespace monitor
