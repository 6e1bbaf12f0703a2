// Bing Maps: every result item carries its listing as JSON in data-entity, so
// records come straight from the page; country and city come from the place
// breadcrumb. Each pass clicks the next-page arrow while it is shown.

// Phone texts with several numbers are split at every space and comma.
function kzBingPhones(phone) {
  if (!phone) return [];
  phone = String(phone);
  if (/[ ,]/.test(phone)) return phone.replace(/ /g, ',').split(',');
  return [phone];
}

function kzBingCountry() {
  return kzText($('.geochainSegment').eq(0));
}

// The second breadcrumb segment, else the first place variant's title up to
// its first comma.
function kzBingCity() {
  var city = kzText($('.geochainSegment').eq(1));
  if (city) return city;
  var variant = $('.maps-variant').first().attr('data-entity');
  if (!variant) return undefined;
  try {
    return kzTextBefore(kzGet(JSON.parse(variant), 'entity', 'title'), ',');
  } catch (error) {
    console.error('地点信息无法解析:', error);
    return undefined;
  }
}

// The record of one result item, or nothing for an item without data-entity.
function kzBingRecord(item, keyword) {
  var json = $(item).attr('data-entity');
  if (json === undefined) return undefined;
  var data = JSON.parse(json);
  var entity = kzGet(data, 'entity');
  var id = kzGet(entity, 'id');
  if (id === undefined || id === null || id === '') throw new Error('结果没有id');
  var website = entity.website || undefined;
  return {
    id: id,
    name: entity.title,
    country: kzBingCountry(),
    city: kzBingCity(),
    address: entity.address,
    lat: kzGet(data, 'routablePoint', 'latitude'),
    lng: kzGet(data, 'routablePoint', 'longitude'),
    keyword: keyword,
    source: '必应地图',
    href: website || KZ_SITES.bingMapsChina,
    score: '--',
    tel: kzBingPhones(entity.phone),
    website: website,
    label: entity.primaryCategoryName || kzText($(item).find('.b_factrow').eq(1)),
  };
}

var kzBing = {
  panel: { top: '73px', right: '100px', textColor: '#000000' },
  hidden: ['.b_float_img', '.cico'],
  startClick: function () {
    kzStartHandle();
  },
  hasResults: function () {
    return $('.geochainSegment li').length > 0;
  },
  items: function () {
    return $('.listings-item');
  },
  readKeyword: function () {
    return $('#maps_sb').val();
  },
  keywordEveryPass: true,
  record: kzBingRecord,
  firstPassDelay: 2000,
  passPeriod: 6000,
  turnPage: function () {
    var arrows = $('.bm_rightChevron');
    if (arrows.is(':visible')) arrows[0].click();
  },
  onRunEnd: function (keyword) {
    console.info('采集结束:', keyword);
  },
};

var KzMap = kzHarvester(kzBing);
kzBoot(kzBing);
