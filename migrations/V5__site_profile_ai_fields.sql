-- What the chat model's site analysis adds to a site profile.

ALTER TABLE site_profiles ADD COLUMN niche TEXT;
ALTER TABLE site_profiles ADD COLUMN audience TEXT;
ALTER TABLE site_profiles ADD COLUMN tone TEXT;
ALTER TABLE site_profiles ADD COLUMN themes TEXT;
ALTER TABLE site_profiles ADD COLUMN content_style TEXT;
ALTER TABLE site_profiles ADD COLUMN ai_confidence REAL;
