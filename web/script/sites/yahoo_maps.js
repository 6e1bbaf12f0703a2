// Yahoo Japan map: the listings come from the site's own search responses
// (XHRs to /proxy/search); poiMap holds those of the latest response only. A
// start sends them all at once and the run is over.

// A second evaluation of the script in the same document keeps the cache.
var poiMap = window.poiMap || {};

// Replaces the cache with the listings of one search response; within it the
// first listing for a uid stays.
function poiItemAdd(data) {
  poiMap = {};
  var list = kzGet(data, 'results');
  console.log('list:', list);
  if (!list || !list.length) return;
  for (var i = 0; i < list.length; i++) {
    var uid = kzGet(list[i], 'uid');
    if (uid === undefined || uid === null || uid === '') {
      console.error('跳过没有uid的结果:', list[i]);
      continue;
    }
    if (Object.prototype.hasOwnProperty.call(poiMap, uid)) continue;
    poiMap[uid] = kzYahooListing(list[i]);
  }
}

function kzYahooListing(T) {
  var lat = kzGet(T, 'coordinates', 'lat');
  var lon = kzGet(T, 'coordinates', 'lon');
  return {
    id: T.uid,
    name: T.name,
    address: T.address,
    lat: lat,
    lng: lon,
    country: '日本',
    city: T.prefecture,
    href: kzYahooPlaceLink(T.gid, lat, lon),
    score: T.star,
    tel: T.tel ? [T.tel] : [],
    label: kzGet(T, 'businessCategory', 'main', 'name'),
  };
}

// The listing's page on the map site; none without its gid and coordinates.
function kzYahooPlaceLink(gid, lat, lon) {
  if (gid === undefined || lat === undefined || lon === undefined) return undefined;
  return KZ_SITES.yahooMap + 'place?gid=' + encodeURIComponent(gid) + '&lat=' + lat + '&lon=' + lon +
    '&zoom=13&maptype=basic';
}

var kzYahoo = {
  panel: { top: '48px', right: 'calc(50vw - 200px)' },
  hidden: ['.Thumbnail'],
  xhrTap: { marker: '/proxy/search', decode: JSON.parse, logSend: true },
  hasResults: function () {
    return $('.SearchKeywordResults__listItem').length > 0;
  },
};

function startHandle() {
  kzStartHandle();
}

// One pass: every listing of the latest search response, then the end.
var KzMap = {
  start: function () {
    var keyword = $('.SearchBoxKeyword__searchInputBox').first().val();
    Object.keys(poiMap).forEach(function (uid) {
      var record = $.extend({}, poiMap[uid]);
      record.keyword = keyword;
      record.source = 'Yahoo日本地图';
      kzBridgeAdd(record);
    });
    pauseHandle();
    alert('采集结束');
  },
};

kzBoot(kzYahoo);
