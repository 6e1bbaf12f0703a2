// Google Maps: the listings come from the site's own search responses (XHRs
// to /search?tbm=map), filed in poiMap under their id; a pass matches the
// cards of the result feed to them by the id in each card link's jslog.

var poiMap = {};
var nextPageInterval = null;

// Files the listings of one decoded search response; the first entry for an
// id stays.
function poiItemAdd(R) {
  var list = R[64];
  if (!list || !list.length) return;
  console.log('list:', list);
  for (var i = 0; i < list.length; i++) {
    var E = kzGet(list[i], 1);
    if (!E) continue;
    var id = kzGet(E, 1);
    if (id === undefined || id === null || id === '') {
      console.error('跳过没有id的结果:', list[i]);
      continue;
    }
    if (Object.prototype.hasOwnProperty.call(poiMap, id)) continue;
    poiMap[id] = kzGoogleListing(E);
  }
}

function kzGoogleListing(E) {
  var phones = kzGet(E, 178);
  var categories = kzGet(E, 13);
  return {
    id: E[1],
    name: kzGet(E, 11),
    address: kzGet(E, 39) || kzGet(E, 18),
    lat: kzGet(E, 9, 2),
    lng: kzGet(E, 9, 3),
    country: '',
    city: kzGet(E, 82, 3) || kzTextBefore(kzGet(E, 166), ' '),
    href: '',
    score: kzGet(E, 4, 7),
    tel: (Array.isArray(phones) ? phones : [])
      .map(function (phone) { return kzGet(phone, 3); })
      .filter(function (number) { return number; }),
    website: kzGet(E, 7, 0),
    label: Array.isArray(categories) ? categories.join(',') : undefined,
  };
}

// The listing id carried by a card link's jslog: the base64 JSON array after
// "metadata:", element 0.
function kzGoogleCardId(jslog) {
  var at = jslog ? jslog.indexOf('metadata:') : -1;
  if (at === -1) throw new Error('卡片链接没有jslog元数据');
  var binary = atob(jslog.slice(at + 'metadata:'.length));
  var bytes = Uint8Array.from(binary, function (c) { return c.charCodeAt(0); });
  var metadata = JSON.parse(new TextDecoder().decode(bytes));
  if (!Array.isArray(metadata)) throw new Error('jslog元数据不是数组');
  return metadata[0];
}

function kzGoogleCards() {
  var cards = $('.CpccDe');
  return cards.length ? cards : $('.THOPZb');
}

var kzGoogle = {
  panel: { top: '0px', right: 'calc(50vw - 200px)' },
  hidden: ['.Ppzolf .SpFAAb'],
  reposition: { watch: '.Vo5ZAe' },
  xhrTap: {
    marker: '/search?tbm=map',
    decode: function (text) {
      var outer = JSON.parse(text.replace('/*""*/', ''));
      return JSON.parse(outer.d.slice(5));
    },
  },
  hasResults: function () {
    return kzGoogleCards().length > 0;
  },
  items: kzGoogleCards,
  readKeyword: function () {
    return $('#searchboxinput').val();
  },
  record: function (card, keyword) {
    var link = $(card).find('a').first();
    var id = kzGoogleCardId(link.attr('jslog'));
    if (!Object.prototype.hasOwnProperty.call(poiMap, id)) return undefined;
    var record = $.extend({}, poiMap[id]);
    record.keyword = keyword;
    record.source = '谷歌地图';
    record.href = link.attr('href');
    return record;
  },
  passPeriod: 5000,
  scroll: {
    container: function () { return $("[role='feed']")[0]; },
    period: 5000,
  },
};

function startHandle() {
  kzStartHandle();
}

var KzMap = kzHarvester(kzGoogle);
kzBoot(kzGoogle);
